// A panel that says why a command did nothing, over the screen's last picture on next,
// until a key or button is pressed or a while has passed. Keeps no state.
#pragma once

// Shows the lines (line2 may be NULL) with "Press a key." under them on a panel that
// fits the screen; a quit request ends the wait and is put back for the caller.
void notice(const char *line1, const char *line2);

// Waits for a key or button press, at most NOTICE_MS; a quit request ends the wait and
// is put back.
void notice_wait();
