// The one-line text entry: the Arcade letter cycler and the Danzeff keyboard, each in
// its own blocking frame loop. Keeps nothing between calls but the caller's text.
#include "ui/textinput.h"

#include <SDL/SDL_ttf.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/geometry.h"
#include "core/keynames.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"

// ---- constants ---------------------------------------------------------------------
static const Uint32 FRAME_MS = 50;      // wait after every frame, milliseconds
static const int BLINK_FRAMES = 5;      // frames the cursor stays hidden, then shown
static const int REPEAT_FIRST = 11;     // counter value from which a held Up/Down repeats
static const int CENTRE_X = SCREEN_MIDX;  // the text line is as wide as it is far from here, pixels
static const int KEYBOARD_X = 162;      // top-left corner of the on-screen keyboard, pixels
static const int KEYBOARD_Y = 82;
static const uint8_t STICK_REST = 128;  // stick byte with neither of its keys down
static const uint8_t STICK_LOW = 64;    // stick byte for Left or Up
static const uint8_t STICK_HIGH = 192;  // stick byte for Right or Down
static const char *const CURSOR = "_";
static const int HELP_X = 6, HELP_STEP = 12;   // the lines naming the keys, pixels
static const int ARCADE_HELP_Y = 190;          // first such line of the Arcade entry
static const int DANZEFF_HELP_Y = 86;          // of the Danzeff entry, left of the keyboard
static const int HELP_ALPHA = 200;

// Keys read into the pad record's button bits.
static const struct {
    SDLKey key;
    uint32_t bit;
} pad_buttons[] = {
    // key          bit
    {SDLK_LSHIFT,    0x8000},
    {SDLK_LCTRL,     0x2000},
    {SDLK_LALT,      0x4000},
    {SDLK_SPACE,     0x1000},
    {SDLK_TAB,       0x0100},
    {SDLK_BACKSPACE, 0x0200},
    {SDLK_RETURN,    0x0008},
    {SDLK_ESCAPE,    0x0001},
};

// The pad buttons of the key presses among the pending events, the events consumed. A
// press and its release both between two readings leave the key state as it was, so
// the keyboard would miss the press without them (a short tap on a slow frame). A quit
// request among them ends the program.
static uint32_t pumppresses()
{
    uint32_t bits = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        quit_on(e);
        if (e.type != SDL_KEYDOWN)
            continue;
        for (const auto &b : pad_buttons)
            if (e.key.keysym.sym == b.key)
                bits |= b.bit;
    }
    return bits;
}

void readpad(Pad *pad)
{
    const Uint8 *keys = SDL_GetKeyState(nullptr);
    *pad = Pad{};
    for (const auto &b : pad_buttons)
        if (keys[b.key])
            pad->buttons |= b.bit;
    pad->lx = keys[SDLK_LEFT] ? STICK_LOW : keys[SDLK_RIGHT] ? STICK_HIGH : STICK_REST;
    pad->ly = keys[SDLK_UP] ? STICK_LOW : keys[SDLK_DOWN] ? STICK_HIGH : STICK_REST;
}

// Width in pixels of the first n bytes of text in the font; 0 without a font.
static int textwidth(const char *text, size_t n)
{
    int w = 0, h = 0;
    std::string part(text, n);
    if (!media_font || TTF_SizeText(media_font, part.c_str(), &w, &h) != 0)
        return 0;
    return w;
}

// Draws the text line with its blinking cursor after the first p characters, shows the
// surface on screen and counts the frame.
static void drawframe(SDL_Surface *surface, int x, int y, const char *buffer, int p, int *frame)
{
    int w = 0, h = 0;
    if (!media_font || TTF_SizeText(media_font, buffer, &w, &h) != 0)
        w = h = 0;
    int width = 2 * (CENTRE_X - x);
    SDL_Rect line = {(Sint16)x, (Sint16)y, (Uint16)(width > 0 ? width : 0), (Uint16)h};
    SDL_FillRect(surface, &line, SDL_MapRGB((video_screen ? video_screen : surface)->format, 0, 0, 0));
    drawtext(surface, x, y, buffer);
    if ((*frame / BLINK_FRAMES) % 2 == 1)
        drawtext(surface, x + textwidth(buffer, (size_t)p), y, CURSOR);
    ++*frame;
    if (video_screen && surface != video_screen) {
        SDL_Rect at = {0, 0, 0, 0};
        SDL_BlitSurface(surface, nullptr, video_screen, &at);
    }
    flip();
}

// The Arcade alphabet: A-Z, 0-9, space, and round again.
static char stepforward(char c)
{
    if (c >= 'A' && c <= 'Y') return (char)(c + 1);
    if (c == 'Z') return '0';
    if (c >= '0' && c <= '8') return (char)(c + 1);
    if (c == '9') return ' ';
    if (c == ' ') return 'A';
    return c;
}

static char stepback(char c)
{
    if (c >= 'B' && c <= 'Z') return (char)(c - 1);
    if (c == 'A') return ' ';
    if (c == ' ') return '9';
    if (c >= '1' && c <= '9') return (char)(c - 1);
    if (c == '0') return 'Z';
    return c;
}

// Steps on the first frame of a hold and on every frame from the 11th on.
static void repeat(int *counter, char *c, char (*step)(char))
{
    if (*counter == 1 || *counter >= REPEAT_FIRST)
        *c = step(*c);
    if (*counter != 0)
        ++*counter;
}

// Writes the lines that name the entry's keys, one under the other from y.
static void helplines(SDL_Surface *surface, int y, const EntryLines &lines)
{
    for (int i = 0; i < lines.n; i++)
        drawtext(surface, HELP_X, y + i * HELP_STEP, lines.line[i]);
}

EntryLines textinput_keys(int danzeff)
{
    EntryLines out{};
    char label[KEYLABEL_SIZE], done[30], cancel[30];
    snprintf(done, sizeof done, "%s: done", keylabel(SDLK_RETURN, label, sizeof label));
    snprintf(cancel, sizeof cancel, "%s: cancel", keylabel(SDLK_ESCAPE, label, sizeof label));
    auto add = [&out](const char *text) {
        if (out.n < ENTRY_LINES)
            snprintf(out.line[out.n++], sizeof out.line[0], "%s", text);
    };
    if (!danzeff) {
        add("Up/Down: letter   Right: add   Left: delete");
        char ends[sizeof out.line[0]];
        snprintf(ends, sizeof ends, "%s   %s", done, cancel);
        add(ends);
        return out;
    }
    char text[sizeof out.line[0]];
    add("D-pad: point at a cell");
    snprintf(text, sizeof text, "%s %s %s %s: its top, left,", keybutton(SDLK_SPACE), keybutton(SDLK_LSHIFT),
             keybutton(SDLK_LALT), keybutton(SDLK_LCTRL));
    add(text);
    add("bottom, right character");
    snprintf(text, sizeof text, "%s: letters or digits", keylabel(SDLK_TAB, label, sizeof label));
    add(text);
    snprintf(text, sizeof text, "%s held: capitals", keybutton(SDLK_BACKSPACE));
    add(text);
    snprintf(text, sizeof text, "%s at the centre: delete", keybutton(SDLK_SPACE));
    add(text);
    add(done);
    add(cancel);
    return out;
}

static void arcadehelp(SDL_Surface *surface)
{
    EntryLines lines = textinput_keys(0);
    drawbox(surface, SCREEN_MIDX, ARCADE_HELP_Y + HELP_STEP, SCREEN_W - 6, 2 * HELP_STEP + 10, HELP_ALPHA);
    helplines(surface, ARCADE_HELP_Y, lines);
}

static void danzeffhelp(SDL_Surface *surface)
{
    EntryLines lines = textinput_keys(1);
    drawbox(surface, 80, DANZEFF_HELP_Y + lines.n * HELP_STEP / 2, 156, lines.n * HELP_STEP + 8, HELP_ALPHA);
    helplines(surface, DANZEFF_HELP_Y, lines);
}

static int arcade(SDL_Surface *surface, int x, int y, char *buffer, int maxlen)
{
    arcadehelp(surface);
    int p = 0, frame = 0, up = 0, down = 0;
    size_t kept = strnlen(buffer, (size_t)maxlen + 1);  // text to go on from, cursor on its last
    if (kept > 0) {
        buffer[kept] = 0;
        p = (int)kept - 1;
    } else {
        buffer[0] = ' ';
        buffer[1] = 0;
    }
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            int sym;
            bool pressed;
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
                sym = e.key.keysym.sym;
                pressed = e.type == SDL_KEYDOWN;
            } else if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_JOYBUTTONUP) {
                sym = e.jbutton.button;  // so button 13 is Return
                pressed = e.type == SDL_JOYBUTTONDOWN;
            } else {
                quit_on(e);
                continue;
            }
            if (!pressed) {
                if (sym == SDLK_UP)
                    up = 0;
                else if (sym == SDLK_DOWN)
                    down = 0;
                continue;
            }
            switch (sym) {
            case SDLK_UP: up = 1; break;
            case SDLK_DOWN: down = 1; break;
            case SDLK_RIGHT:
                if (p < maxlen) {
                    ++p;
                    buffer[p] = ' ';
                    buffer[p + 1] = 0;
                }
                break;
            case SDLK_LEFT:
                if (p > 0) {
                    buffer[p] = 0;
                    --p;
                }
                break;
            case SDLK_RETURN: return 1;
            case SDLK_ESCAPE: return 0;
            default: break;
            }
        }
        repeat(&up, &buffer[p], stepforward);
        repeat(&down, &buffer[p], stepback);
        drawframe(surface, x, y, buffer, p, &frame);
        SDL_Delay(FRAME_MS);
    }
}

static int danzeff(SDL_Surface *surface, int x, int y, char *buffer, int maxlen)
{
    int p = (int)strnlen(buffer, (size_t)maxlen);  // text to go on from
    int frame = 0;
    buffer[p] = 0;
    danzeffhelp(surface);
    danzeff_open();  // without images the keyboard types unseen
    danzeff_target(surface);
    danzeff_place(KEYBOARD_X, KEYBOARD_Y);
    // The button that opened the entry is still down: it must not type.
    Pad pad;
    readpad(&pad);
    danzeff_hold(pad.buttons);
    // The picture under the keyboard as the entry opened: put back before every drawing,
    // so highlights of cells pointed at before do not stay on the frame.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> under(
        SDL_ConvertSurface(surface, surface->format, SDL_SWSURFACE), SDL_FreeSurface);
    uint32_t tapped = 0;  // buttons pressed since the last reading, maybe let go again
    for (;;) {
        readpad(&pad);
        pad.buttons |= tapped;
        int c = danzeff_key(pad);
        switch (c) {
        case 0: break;
        case 1:
        case 8:
            if (p > 0)
                buffer[--p] = 0;
            break;
        case 3: return 0;  // Escape
        case 4: return 1;  // Return
        default:
            if (p < maxlen) {
                buffer[p++] = c == 2 ? ' ' : (char)c;
                buffer[p] = 0;
            }
            break;
        }
        if (under) {
            SDL_Rect area = {(Sint16)KEYBOARD_X, (Sint16)KEYBOARD_Y, (Uint16)(surface->w - KEYBOARD_X),
                             (Uint16)(surface->h - KEYBOARD_Y)};
            SDL_Rect at = area;
            SDL_UpperBlit(under.get(), &area, surface, &at);
        }
        danzeff_draw();
        drawframe(surface, x, y, buffer, p, &frame);
        SDL_Delay(FRAME_MS);
        // Pumping keeps the key state current; only the presses and quit requests among
        // the events count.
        tapped = pumppresses();
    }
}

int textinput(SDL_Surface *surface, int x, int y, char *buffer, int maxlen)
{
    if (config.keyboard == 0)
        return arcade(surface, x, y, buffer, maxlen);
    return danzeff(surface, x, y, buffer, maxlen);
}
