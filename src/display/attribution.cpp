// Drawing of the attribution over the map frame, one line at the bottom right. Owns the
// small font, loaded at the first draw, and the line of the last text drawn, rendered
// once and blitted on every frame; only this file writes them.
#include "display/attribution.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_ttf.h>

#include <cstring>
#include <string>

#include "core/files.h"
#include "core/geometry.h"
#include "core/paths.h"
#include "core/screen.h"
#include "tiles/attribclean.h"
#include "tiles/viewopts.h"

enum { LINES_MOST = 1 };  // lines an attribution takes, at most: one, at the bottom

// ---- module state ------------------------------------------------------------------
static TTF_Font *small;                   // FONT_FILE at SMALL_POINTS, or NULL
static bool small_tried;                  // the font was asked for once
static char drawn[ATTRIBUTION_SIZE];      // the text the lines below show
static SDL_Surface *lines[LINES_MOST];    // the text wrapped and rendered, top line first
static int nlines;                        // lines in use, 0..LINES_MOST

// ---- constants ---------------------------------------------------------------------
static const int SMALL_POINTS = 8;     // size of the attribution's font, points
static const int PAD = 2;              // panel's room around the text, pixels
static const Uint8 PANEL_ALPHA = 160;  // panel's opacity, 0..255
static const int WIDEST = SCREEN_W - 2 * PAD;   // widest line, pixels
static const char COPYRIGHT[] = "\xC2\xA9";      // the copyright sign in UTF-8
static const char ELLIPSIS[] = "\xE2\x80\xA6";   // what stands for the words left out
static const SDL_Color TEXT_COLOUR = {255, 255, 255, 0};  // white, as every text

static int textwidth(const std::string &text)
{
    int w = 0, h = 0;
    return TTF_SizeUTF8(small, text.c_str(), &w, &h) == 0 ? w : 0;
}

static void freelines()
{
    for (int i = 0; i < nlines; i++)
        SDL_FreeSurface(lines[i]);
    nlines = 0;
    drawn[0] = '\0';
}

static void addline(const std::string &text)
{
    SDL_Surface *image = TTF_RenderUTF8_Blended(small, text.c_str(), TEXT_COLOUR);
    if (image)
        lines[nlines++] = image;
}

// The names after each copyright sign (up to a comma, bar, semicolon or bracket),
// behind one sign: "© OpenStreetMap contributors, OpenTopoMap"; "" when it has none.
static std::string names(const char *text)
{
    std::string out;
    for (const char *p = strstr(text, COPYRIGHT); p; p = strstr(p, COPYRIGHT)) {
        p += strlen(COPYRIGHT);
        while (*p == ' ')
            p++;
        size_t n = strcspn(p, ",|;(");
        std::string name(p, n);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (!name.empty())
            out += (out.empty() ? std::string(COPYRIGHT) + " " : ", ") + name;
        p += n;
    }
    return out;
}

// The words of text from the start that fit WIDEST with an ellipsis after them.
static std::string cut(const std::string &text)
{
    std::string line;
    for (size_t at = 0; at < text.size();) {
        size_t space = text.find(' ', at);
        std::string longer = text.substr(0, space == std::string::npos ? text.size() : space);
        if (textwidth(longer + ELLIPSIS) > WIDEST)
            break;
        line = longer;
        at = space == std::string::npos ? text.size() : space + 1;
    }
    return line + ELLIPSIS;
}

// Renders text on one line no wider than WIDEST: whole when it fits, else the names
// after its copyright signs, else as many of its words as fit.
static void wrap(const char *text)
{
    freelines();
    snprintf(drawn, sizeof drawn, "%s", text);
    std::string line = text;
    if (textwidth(line) > WIDEST) {
        std::string abbreviated = names(text);
        line = !abbreviated.empty() && textwidth(abbreviated) <= WIDEST ? abbreviated
               : cut(abbreviated.empty() ? line : abbreviated);
    }
    addline(line);
}

// Whether view v has an attribution line to draw, made ready in lines.
static bool prepared(int v)
{
    const char *text = view_attribution(v);
    if (!text || !text[0])
        return false;
    if (!small && !small_tried) {
        small_tried = true;
        std::string font = resource(FONT_FILE);
        small = file_regular(font.c_str()) ? TTF_OpenFont(font.c_str(), SMALL_POINTS) : nullptr;
    }
    if (!small)
        return false;
    if (strcmp(text, drawn) != 0)
        wrap(text);
    return nlines > 0;
}

SDL_Rect attributionbox(int v, int w, int h)
{
    SDL_Rect box = {0, 0, 0, 0};
    if (!prepared(v))
        return box;
    int widest = 0;
    for (int i = 0; i < nlines; i++)
        widest = lines[i]->w > widest ? lines[i]->w : widest;
    int height = nlines * TTF_FontLineSkip(small) + 2 * PAD;
    box.x = (Sint16)(w - widest - 2 * PAD), box.y = (Sint16)(h - height);
    box.w = (Uint16)(widest + 2 * PAD), box.h = (Uint16)height;
    return box;
}

void drawattribution(SDL_Surface *surface, int v)
{
    if (!surface)
        return;
    SDL_Rect box = attributionbox(v, surface->w, surface->h);
    if (box.w == 0)
        return;
    int skip = TTF_FontLineSkip(small);
    boxRGBA(surface, box.x, box.y, (Sint16)(box.x + box.w - 1), (Sint16)(box.y + box.h - 1), 0, 0, 0, PANEL_ALPHA);
    for (int i = 0; i < nlines; i++) {
        SDL_Rect at = {(Sint16)(box.x + box.w - PAD - lines[i]->w), (Sint16)(box.y + PAD + i * skip), 0, 0};
        SDL_UpperBlit(lines[i], nullptr, surface, &at);
    }
}
