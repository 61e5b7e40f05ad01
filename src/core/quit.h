// quit() and fail(), the program's only ways out. What they save and close on the way is
// the roof's list (quit_leave, in app/state.cpp); they release the screen and SDL.
#pragma once

// Writes the state files, releases the surfaces, the media layer and the HTTP handle,
// prints "quit!" and ends the process with status 0: the quit the user asked for.
// Never returns.
[[noreturn]] void quit();

// A fatal start-up failure: prints the reason (printf format and arguments, one line;
// NULL when the caller has printed it) on standard error, then does what quit() does but
// ends the process with status 1. Never returns.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The roof's part of the way out, called first by quit() and fail(): the state files its
// list of savers writes (once start-up has read them) and the network's close. Defined
// by app/state.cpp, the one file that knows every room; never fails.
void quit_leave();
