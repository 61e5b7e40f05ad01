// A panel that says why a command did nothing, over the screen's last picture on next,
// until a key or button is pressed or a while has passed. Keeps no state.
#pragma once
#include <SDL/SDL.h>

// Shows the lines (line2 may be NULL) with "Press a key." under them on a panel that
// fits the screen; a quit request ends the wait and is put back for the caller.
void notice(const char *line1, const char *line2);

// Waits for a key or button press, at most NOTICE_MS; a quit request ends the wait and
// is put back.
void notice_wait();

enum { NOTICE_QUIT = -2 };  // notice_key's answer to a quit request

// The next key symbol (or button number) pressed, -1 once `until` (SDL ticks, 0 for
// never) has passed, or NOTICE_QUIT for a quit request, which is put back for the screen
// under the panel to answer. Other events are dropped; idle (when set) runs at each pause
// without events.
int notice_key(Uint32 until, void (*idle)() = nullptr);
