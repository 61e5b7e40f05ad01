// The help screen. Keeps where the key tables of the map and the menu are (given by
// help_tables); the trail screen's, the measure's and the entries' keys come from
// trail_keys(), measure_keys() and textinput_keys(), the last page's text from the
// view's attribution.
#include "ui/help.h"

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"
#include "tiles/viewopts.h"
#include "ui/measure.h"
#include "ui/notice.h"
#include "ui/textinput.h"
#include "ui/trail.h"

// Only the pointers and row counts are kept, so the tables must outlive the help screen. Until
// help_tables has run the counts are 0, and both pages come out with a title and no rows.
static const KeyHelp *help_map = nullptr;   // the map's key table, rows
static int help_mapcount = 0;               // its rows
static const KeyHelp *help_menu = nullptr;  // the menu's, rows
static int help_menucount = 0;              // its rows

static const int TITLE_Y = 4, LINES_Y = 24, LINE_STEP = 13;  // pixels
static const int KEY_X = 8, WHAT_X = 118;                    // columns, pixels
static const int SOURCES_W = SCREEN_W - 2 * KEY_X;          // the sources page's lines, pixels
// PAGE_LINES bounds every page builder; rows past the fifteenth are dropped without a sign.
// TEXT_SIZE equals HELP_LINE so that a sources line fits a row's key whole, terminator included.
enum { PAGE_LINES = 15, TEXT_SIZE = HELP_LINE };

void help_tables(const KeyHelp *map, int nmap, const KeyHelp *menu, int nmenu)
{
    help_map = map, help_mapcount = nmap;
    help_menu = menu, help_menucount = nmenu;
}

// One page: a title and rows of key and what it does (rows with a NULL what are lines
// of their own, written across).
struct Row {
    // An empty what makes drawpage draw key alone, so key may then run across the whole line.
    char key[TEXT_SIZE];
    char what[TEXT_SIZE];
};
struct Page {
    char title[TEXT_SIZE];
    Row row[PAGE_LINES];
    int n;
};

// KEY_DPAD stands for the four directions together, so it gets its text here and is not passed to
// keylabel.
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

// The UTF-8 text as Latin-1 for drawtext, "?" for a character Latin-1 has not.
static std::string latin1(const char *text)
{
    // A character beyond ASCII is rebuilt from its lead byte and the continuation bytes after it:
    // C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9, one Latin-1 byte. E2 82 AC gives 0x20AC, above
    // 0xFF, and becomes "?".
    std::string out;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        unsigned c = *p++;
        if (c >= 0x80) {
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            unsigned v = c & (0x3F >> more);
            // The terminating zero is no continuation byte, so a sequence cut short at the end of
            // the text stops there instead of reading past it.
            for (; more > 0 && (*p & 0xC0) == 0x80; more--)
                v = (v << 6) | (*p++ & 0x3F);
            // A count left above 0 means a broken sequence; a value under 0x80 comes from a stray
            // continuation byte or an overlong form. Both give "?".
            c = more == 0 && v >= 0x80 && v <= 0xFF ? v : '?';
        }
        out += (char)c;
    }
    return out;
}

// Without a font, or when measuring fails, the width is 0: everything then seems to fit, and only
// the byte limit in help_sources breaks lines.
static int width(const std::string &text)
{
    int w = 0, h = 0;
    return media_font && TTF_SizeText(media_font, text.c_str(), &w, &h) == 0 ? w : 0;
}

int help_sources(int v, char (*lines)[HELP_LINE], int max)
{
    if (max <= 0)
        return 0;
    int n = 0;
    snprintf(lines[n++], HELP_LINE, "%s", latin1(view_shownname(v)).c_str());
    const char *text = view_attribution(v);
    std::string rest = latin1(text && text[0] ? text : "This view names no sources.");
    // Whole words a line, as many as fit; a word wider than a line is cut.
    for (;;) {
        // When only spaces are left the search gives npos; min turns that into the full size, so
        // rest empties and the loop ends.
        rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
        if (rest.empty() || n == max)
            break;
        // The first word is taken whatever its width; the loop below adds further words while the
        // line still fits SOURCES_W.
        size_t take = std::min(rest.find(' '), rest.size());
        while (take < rest.size()) {
            size_t end = std::min(rest.find(' ', take + 1), rest.size());
            if (width(rest.substr(0, end)) > SOURCES_W)
                break;
            take = end;
        }
        // Only a first word that is too wide gets shortened here. Stopping at one byte makes every
        // round consume something, so the outer loop ends.
        while (take > 1 && width(rest.substr(0, take)) > SOURCES_W)
            take--;
        // Leaves room for the terminator. Without it snprintf would cut the line while the erase
        // below removed the full length, and the text between would be lost.
        if (take >= HELP_LINE)
            take = HELP_LINE - 1;
        snprintf(lines[n++], HELP_LINE, "%s", rest.substr(0, take).c_str());
        rest.erase(0, take);
    }
    return n;
}

static void sourcespage(Page &p)
{
    snprintf(p.title, sizeof p.title, "Map sources of this view");
    char lines[PAGE_LINES][HELP_LINE];
    p.n = help_sources(mapview.s, lines, PAGE_LINES);
    for (int i = 0; i < p.n; i++) {
        memcpy(p.row[i].key, lines[i], sizeof p.row[i].key);
        p.row[i].what[0] = 0;
    }
}

enum { PAGES = 7 };

static void makepages(Page *pages)
{
    tablepage(pages[0], "Keys on the map", help_map, help_mapcount);
    tablepage(pages[1], "Keys in the menu", help_menu, help_menucount);
    // Each call overwrites n with its own row count, so tablepage has to use it before the next
    // call.
    int n = 0;
    const KeyHelp *trail = trail_keys(&n);
    tablepage(pages[2], "Keys in the trail screen", trail, n);
    const KeyHelp *measure = measure_keys(&n);
    tablepage(pages[3], "Keys while measuring", measure, n);
    entrypage(pages[4], "Typing, Arcade keyboard", 0);
    entrypage(pages[5], "Typing, Danzeff keyboard", 1);
    sourcespage(pages[6]);
}

static void drawpage(const Page &p, int number)
{
    if (!video_screen)
        return;
    SDL_FillRect(video_screen, nullptr, SDL_MapRGB(video_screen->format, 0, 0, 0));
    // Twice the size, so that even a title of 95 characters keeps its page number.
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
    // Static keeps some 20 KB of pages off the stack. makepages refills them at each opening, so
    // the sources page follows the view then on screen.
    static Page pages[PAGES];
    makepages(pages);
    int page = 0;
    drawpage(pages[page], page);
    for (;;) {
        int key = notice_key(0);
        if (key == NOTICE_QUIT)
            return;
        if (key == SDLK_LEFT || key == SDLK_RIGHT) {
            // Going left adds PAGES - 1 instead of subtracting 1, which keeps the remainder from
            // going negative: from page 0, (0 + 6) % 7 = 6.
            page = (page + (key == SDLK_RIGHT ? 1 : PAGES - 1)) % PAGES;
            drawpage(pages[page], page);
            continue;
        }
        return;
    }
}
