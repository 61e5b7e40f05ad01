// The notice panel, and the wait for a key that every such panel ends with.
#include "ui/notice.h"

#include <SDL/SDL.h>

#include "core/keynames.h"
#include "core/geometry.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"

static const Uint32 NOTICE_MS = 5000;  // longest a notice stays, ms
static const Uint32 IDLE_MS = 10;      // wait when no event is pending, ms
static const int PANEL_W = 300, PANEL_H = 70, PANEL_ALPHA = 200;  // pixels; fits 320 x 240
static const int TEXT_X = SCREEN_MIDX - PANEL_W / 2 + 12;         // pixels

int notice_key(Uint32 until, void (*idle)())
{
    for (;;) {
        SDL_Event event;
        if (!SDL_PollEvent(&event)) {
            if (until && (Sint32)(SDL_GetTicks() - until) >= 0)
                return -1;
            if (idle)
                idle();
            SDL_Delay(IDLE_MS);
            continue;
        }
        if (quit_asked(event)) {
            SDL_PushEvent(&event);
            return NOTICE_QUIT;
        }
        int key = keypressed(event);
        if (key >= 0)
            return key;
    }
}

void notice_wait() { notice_key(SDL_GetTicks() + NOTICE_MS); }

void notice(const char *line1, const char *line2)
{
    if (video_next) {
        drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, PANEL_W, PANEL_H, PANEL_ALPHA);
        drawtext(video_next, TEXT_X, 90, line1);
        if (line2)
            drawtext(video_next, TEXT_X, 107, line2);
        drawtext(video_next, TEXT_X, 131, "Press a key.");
    }
    flip_next();
    notice_wait();
}
