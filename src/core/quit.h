// quit() and fail(), the program's only ways out. What they save and close on the way is
// the roof's list (quit_leave, in app/state.cpp); they release the screen and SDL.
#pragma once
#include <SDL/SDL.h>

// Writes the state files, releases the surfaces, the media layer and the HTTP handle,
// prints "quit!" and ends the process: the quit the user asked for. Status 0, or 1 when
// a state file could not be written, which a panel on the screen then says for a few
// seconds (a key ends it). Never returns.
[[noreturn]] void quit();

// 1 when event asks the program to end: SDL_QUIT, which SDL raises for SIGTERM, SIGINT
// and the window's close; else 0.
int quit_asked(const SDL_Event &event);

// Ends the program through quit() when event asks it to end (quit_asked), so that every
// screen's loop answers a quit request at its next event; returns otherwise.
void quit_on(const SDL_Event &event);

// Ends the program through quit() when a quit request waits among the pending events,
// so that it is not held behind keys that would each draw a frame first; returns
// otherwise. Takes no event.
void quit_waiting();

// A fatal start-up failure: prints the reason (printf format and arguments, one line;
// NULL when the caller has printed it) on standard error, then does what quit() does but
// ends the process with status 1. Never returns.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The roof's part of the way out, called first by quit() and fail() with the status they
// would end with: the state files its list of savers writes (once start-up has read
// them) and the network's close. Returns the status to end with: 1 in place of 0 when a
// state file could not be written (a panel then said so). Defined by app/state.cpp, the
// one file that knows every room.
int quit_leave(int status);
