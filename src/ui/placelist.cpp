// The list screen of the offline search: draws the places found on next over what the
// search left there, and reads the keys that choose one. Owns no state.
#include "ui/placelist.h"

#include <SDL/SDL_ttf.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/geometry.h"
#include "core/keynames.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"
#include "ui/listscreen.h"

// ---- constants -----------------------------------------------------------------------
static const int PANEL_X = 160, PANEL_W = 314;   // centre column and width, pixels
static const int PANEL_TOP = 58, PANEL_BELOW = 2; // panel edges around the lines, pixels
static const int PANEL_ALPHA = 200;
static const int HEAD_X = 8, HEAD_Y = 60;         // the line of keys, pixels
static const int CURSOR_X = 8, NAME_X = 20;       // the cursor and the names, pixels
static const int PEOPLE_RIGHT = 310;              // populations end here, pixels
static const int PEOPLE_GAP = 8;                  // between a place and its population, pixels
static const int LINES_Y = 76, LINE_STEP = 13;    // first list line and spacing, pixels
static const int NONE_X = 160, NONE_Y = 120, NONE_W = 300, NONE_H = 40;  // "not found"
static const int NONE_TEXT_X = 20, NONE_LINE1_Y = 104, NONE_LINE2_Y = 120;
static const Uint32 NONE_MS = 3000;               // "not found" stays at most, ms
static const char *const NONE = "Not found in the offline places:";
static_assert(LINES_Y + PLACELIST_LINES * LINE_STEP + PANEL_BELOW < SCREEN_H,
              "the longest list fits the screen");

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

void placepeople(uint32_t population, char *buf, size_t size)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%u", (unsigned)population);
    char out[24];
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (i > 0 && (n - i) % 3 == 0)
            out[k++] = ',';
        out[k++] = digits[i];
    }
    out[k] = 0;
    snprintf(buf, size, "%s", out);
}

static int textwidth(const char *t)
{
    int w = 0, h = 0;
    if (!media_font || TTF_SizeText(media_font, t, &w, &h) != 0)
        return 0;
    return w;
}

// text cut to fit width pixels (with "..." when cut) into buf.
static void fitted(const char *text, int width, char *buf, size_t size)
{
    snprintf(buf, size, "%s", text);
    size_t n = strlen(buf);
    if (textwidth(buf) <= width)
        return;
    while (n > 0) {
        n--;
        snprintf(buf + n, size - n, "...");
        if (textwidth(buf) <= width)
            return;
    }
}

void placeline(const Place &p, int width, char *buf, size_t size)
{
    char name[PLACE_NAME], region[PLACE_REGION + 8];
    snprintf(region, sizeof region, "%s", p.region);
    snprintf(buf, size, "%s%s%s, %s", p.name, region[0] ? ", " : "", region, p.country);
    // The region gives way first, down to its first letters, then goes.
    for (size_t n = strlen(region); textwidth(buf) > width && n > 0;) {
        n = n > 3 ? n - 1 : 0;
        snprintf(region + n, sizeof region - n, "%s", n ? "..." : "");
        snprintf(buf, size, "%s%s%s, %s", p.name, region[0] ? ", " : "", region, p.country);
    }
    if (textwidth(buf) <= width)
        return;
    // Then the name is cut, and the country stays.
    char tail[8];
    snprintf(tail, sizeof tail, ", %s", p.country);
    fitted(p.name, width - textwidth(tail), name, sizeof name);
    snprintf(buf, size, "%s%s", name, tail);
}

static void drawlist(SDL_Surface *under, const Place *places, int count, int chosen)
{
    if (under)
        SDL_BlitSurface(under, nullptr, video_next, nullptr);
    // The panel holds the key line and the places listed, no more.
    int bottom = LINES_Y + (count < PLACELIST_LINES ? count : PLACELIST_LINES) * LINE_STEP +
                 PANEL_BELOW;
    drawbox(video_next, PANEL_X, (PANEL_TOP + bottom) / 2, PANEL_W, bottom - PANEL_TOP, PANEL_ALPHA);
    char head[96], go[KEYLABEL_SIZE], back[KEYLABEL_SIZE];
    snprintf(head, sizeof head, "Up/Down: choose  %s: go  %s: back", keylabel(SDLK_LALT, go, sizeof go),
             keylabel(SDLK_RETURN, back, sizeof back));
    drawtext(video_next, HEAD_X, HEAD_Y, head);
    for (int i = 0; i < count && i < PLACELIST_LINES; i++) {
        int ly = LINES_Y + i * LINE_STEP;
        char people[24], line[PLACE_NAME + PLACE_REGION + 8];
        if (i == chosen)
            drawtext(video_next, CURSOR_X, ly, ">");
        placepeople(places[i].population, people, sizeof people);
        int left = PEOPLE_RIGHT - textwidth(people);
        drawtext(video_next, left, ly, people);
        placeline(places[i], left - PEOPLE_GAP - NAME_X, line, sizeof line);
        drawtext(video_next, NAME_X, ly, line);
    }
    flip_next();
}

static void drawnone(const char *typed)
{
    drawbox(video_next, NONE_X, NONE_Y, NONE_W, NONE_H, PANEL_ALPHA);
    drawtext(video_next, NONE_TEXT_X, NONE_LINE1_Y, NONE);
    char line[PLACE_NAME];
    char quoted[PLACE_NAME];
    snprintf(quoted, sizeof quoted, "\"%s\"", typed ? typed : "");
    fitted(quoted, NONE_W - 2 * (NONE_TEXT_X - (NONE_X - NONE_W / 2)), line, sizeof line);
    drawtext(video_next, NONE_TEXT_X, NONE_LINE2_Y, line);
    flip_next();
}

int placelist(const Place *places, int count, const char *typed)
{
    if (!video_next)
        return -1;
    if (count <= 0) {
        drawnone(typed);
        list_nextkey(SDL_GetTicks() + NONE_MS);
        return -1;
    }
    if (count > PLACELIST_LINES)
        count = PLACELIST_LINES;
    Surface under(SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE), SDL_FreeSurface);
    int chosen = 0;
    for (;;) {
        drawlist(under.get(), places, count, chosen);
        switch (list_nextkey(0)) {
        case SDLK_UP: chosen = list_move(chosen, count, -1); break;
        case SDLK_DOWN: chosen = list_move(chosen, count, 1); break;
        case SDLK_LALT: return chosen;
        case SDLK_RETURN: return -1;
        default: break;
        }
    }
}
