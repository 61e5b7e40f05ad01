// The help screen. Keeps where the key tables of the map and the menu are (given by
// help_tables); the trail screen's, the measure's and the entries' keys come from
// trail_keys(), measure_keys() and textinput_keys().
#include "ui/help.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstring>

#include "core/geometry.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"
#include "ui/measure.h"
#include "ui/textinput.h"
#include "ui/trail.h"

static const KeyHelp *help_map = nullptr;   // the map's key table, rows
static int help_mapcount = 0;               // its rows
static const KeyHelp *help_menu = nullptr;  // the menu's, rows
static int help_menucount = 0;              // its rows

static const int TITLE_Y = 4, LINES_Y = 24, LINE_STEP = 13;  // pixels
static const int KEY_X = 8, WHAT_X = 118;                    // columns, pixels
static const Uint32 IDLE_MS = 10;                            // wait without events, ms
enum { PAGE_LINES = 15, TEXT_SIZE = 96 };

void help_tables(const KeyHelp *map, int nmap, const KeyHelp *menu, int nmenu)
{
    help_map = map, help_mapcount = nmap;
    help_menu = menu, help_menucount = nmenu;
}

// One page: a title and rows of key and what it does (rows with a NULL what are lines
// of their own, written across).
struct Row {
    char key[TEXT_SIZE];
    char what[TEXT_SIZE];
};
struct Page {
    char title[TEXT_SIZE];
    Row row[PAGE_LINES];
    int n;
};

static void label(int sym, char *buf, size_t size)
{
    if (sym == KEY_DPAD)
        snprintf(buf, size, "D-pad");
    else
        keylabel(sym, buf, size);
}

static void tablepage(Page &p, const char *title, const KeyHelp *keys, int n)
{
    snprintf(p.title, sizeof p.title, "%s", title);
    p.n = 0;
    for (int i = 0; i < n && p.n < PAGE_LINES; i++) {
        label(keys[i].sym, p.row[p.n].key, sizeof p.row[p.n].key);
        snprintf(p.row[p.n].what, sizeof p.row[p.n].what, "%s", keys[i].what);
        p.n++;
    }
}

static void entrypage(Page &p, const char *title, int danzeff)
{
    snprintf(p.title, sizeof p.title, "%s", title);
    EntryLines lines = textinput_keys(danzeff);
    p.n = 0;
    for (int i = 0; i < lines.n && p.n < PAGE_LINES; i++, p.n++) {
        snprintf(p.row[p.n].key, sizeof p.row[p.n].key, "%s", lines.line[i]);
        p.row[p.n].what[0] = 0;
    }
}

enum { PAGES = 6 };

static void makepages(Page *pages)
{
    tablepage(pages[0], "Keys on the map", help_map, help_mapcount);
    tablepage(pages[1], "Keys in the menu", help_menu, help_menucount);
    int n = 0;
    const KeyHelp *trail = trail_keys(&n);
    tablepage(pages[2], "Keys in the trail screen", trail, n);
    const KeyHelp *measure = measure_keys(&n);
    tablepage(pages[3], "Keys while measuring", measure, n);
    entrypage(pages[4], "Typing, Arcade keyboard", 0);
    entrypage(pages[5], "Typing, Danzeff keyboard", 1);
}

static void drawpage(const Page &p, int number)
{
    if (!video_screen)
        return;
    SDL_FillRect(video_screen, nullptr, SDL_MapRGB(video_screen->format, 0, 0, 0));
    char title[TEXT_SIZE * 2];
    snprintf(title, sizeof title, "%s (%d/%d)", p.title, number + 1, PAGES);
    drawtext(video_screen, KEY_X, TITLE_Y, title);
    for (int i = 0; i < p.n; i++) {
        drawtext(video_screen, KEY_X, LINES_Y + i * LINE_STEP, p.row[i].key);
        if (p.row[i].what[0])
            drawtext(video_screen, WHAT_X, LINES_Y + i * LINE_STEP, p.row[i].what);
    }
    char foot[TEXT_SIZE];
    snprintf(foot, sizeof foot, "Left/Right: page   any other key: back");
    drawtext(video_screen, KEY_X, SCREEN_H - LINE_STEP - 4, foot);
    flip();
}

void help()
{
    static Page pages[PAGES];
    makepages(pages);
    int page = 0;
    drawpage(pages[page], page);
    for (;;) {
        SDL_Event e;
        if (!SDL_PollEvent(&e)) {
            SDL_Delay(IDLE_MS);
            continue;
        }
        if (quit_asked(e)) {
            SDL_PushEvent(&e);
            return;
        }
        int key = keypressed(e);
        if (key < 0)
            continue;
        if (key == SDLK_LEFT || key == SDLK_RIGHT) {
            page = (page + (key == SDLK_RIGHT ? 1 : PAGES - 1)) % PAGES;
            drawpage(pages[page], page);
            continue;
        }
        return;
    }
}
