// The Danzeff on-screen keyboard: its 12 images, the character table, the selection and
// the held buttons. Only this file writes them; the text entry drives it through the pad.
#include "ui/danzeff.h"


#include "core/paths.h"
#include "core/picture.h"

// ---- keyboard state ----------------------------------------------------------------
SDL_Surface *keyBits[DANZEFF_IMAGES];  // images, index mode x 6 + shift x 3 + kind, or NULL
static int danzeff_col = 1;            // selected column, 0-2
static int danzeff_row = 1;            // selected row, 0-2
static int danzeff_mode = 0;           // layout: 0 letters, 1 digits and symbols
static int danzeff_shift = 0;          // 1 while the shift bit was set in the last pad
static uint32_t danzeff_held = 0;      // button bits of the last pad, shift bit cleared
static int danzeff_redraw = 1;         // 1 when what the keyboard shows has changed, flag
static int danzeff_loaded = 0;         // 1 while all 12 images are loaded, flag
static int danzeff_x = 0;              // left edge of the keyboard on the target, pixels
static int danzeff_y = 0;              // top edge of the keyboard on the target, pixels
static SDL_Surface *danzeff_screen;    // the target surface, or NULL
static SDL_Rect danzeff_screen_rect;   // destination of every blit, pixels

// ---- constants ---------------------------------------------------------------------
static const int CELL_STEP = 43;       // distance between cells on screen, pixels
static const int SQUARE = 64;          // side of a highlight square in its sheet, pixels
static const int STICK_LOW = 84;       // stick bytes up to this point at column/row 0
static const int STICK_HIGH = 171;     // stick bytes from this point on point at column/row 2
static const int MODES = 2;            // letters, digits and symbols
static const uint32_t BIT_SHIFT = 0x0200;   // shift, effective while held
static const uint32_t BIT_MODE = 0x0100;    // toggles the layout
static const uint32_t BITS_SLOTS = 0xF000;  // the four character buttons

// Byte offsets of the character table: mode x 90 + shift x 45 + row x 15 + column x 5 + slot.
enum { CELL_BYTES = 5, ROW_BYTES = 3 * CELL_BYTES, SHIFT_BYTES = 3 * ROW_BYTES,
       MODE_BYTES = 2 * SHIFT_BYTES };

// Image files, loaded in this order; kind 0 whole keyboard with the centre selected,
// 1 whole keyboard with another cell selected, 2 the sheet of highlight squares.
static const char *const danzeff_files[DANZEFF_IMAGES] = {
    // file               mode shift kind
    "data/keys.png",      // 0    0     0
    "data/keys_t.png",    // 0    0     1
    "data/keys_s.png",    // 0    0     2
    "data/keys_c.png",    // 0    1     0
    "data/keys_c_t.png",  // 0    1     1
    "data/keys_s_c.png",  // 0    1     2
    "data/nums.png",      // 1    0     0
    "data/nums_t.png",    // 1    0     1
    "data/nums_s.png",    // 1    0     2
    "data/nums_c.png",    // 1    1     0
    "data/nums_c_t.png",  // 1    1     1
    "data/nums_s_c.png",  // 1    1     2
};

// The four codes of every cell and the zero that ends it. 0 is no character, 8 deletes.
constexpr char danzeff_chars[] = {
    // slot0 slot1 slot2 slot3 end      mode shift row column
    ',',  'a', 'b', 'c', 0,          // 0 0 0 0
    '.',  'd', 'e', 'f', 0,          // 0 0 0 1
    '!',  'g', 'h', 'i', 0,          // 0 0 0 2
    '-',  'j', 'k', 'l', 0,          // 0 0 1 0
    8,    'm', ' ', 'n', 0,          // 0 0 1 1
    '?',  'o', 'p', 'q', 0,          // 0 0 1 2
    '(',  'r', 's', 't', 0,          // 0 0 2 0
    ':',  'u', 'v', 'w', 0,          // 0 0 2 1
    ')',  'x', 'y', 'z', 0,          // 0 0 2 2
    '^',  'A', 'B', 'C', 0,          // 0 1 0 0
    '@',  'D', 'E', 'F', 0,          // 0 1 0 1
    '*',  'G', 'H', 'I', 0,          // 0 1 0 2
    '_',  'J', 'K', 'L', 0,          // 0 1 1 0
    8,    'M', ' ', 'N', 0,          // 0 1 1 1
    '"',  'O', 'P', 'Q', 0,          // 0 1 1 2
    '=',  'R', 'S', 'T', 0,          // 0 1 2 0
    ';',  'U', 'V', 'W', 0,          // 0 1 2 1
    '/',  'X', 'Y', 'Z', 0,          // 0 1 2 2
    0,    0,   0,   '1', 0,          // 1 0 0 0
    0,    0,   0,   '2', 0,          // 1 0 0 1
    0,    0,   0,   '3', 0,          // 1 0 0 2
    0,    0,   0,   '4', 0,          // 1 0 1 0
    8,    0,   ' ', '5', 0,          // 1 0 1 1
    0,    0,   0,   '6', 0,          // 1 0 1 2
    0,    0,   0,   '7', 0,          // 1 0 2 0
    0,    0,   0,   '8', 0,          // 1 0 2 1
    0,    0,   '0', '9', 0,          // 1 0 2 2
    '\'', '(', '.', ')', 0,          // 1 1 0 0
    '"',  '<', '\'', '>', 0,         // 1 1 0 1
    '-',  '[', '_', ']', 0,          // 1 1 0 2
    '!',  '{', '?', '}', 0,          // 1 1 1 0
    8,    0,   ' ', 0,   0,          // 1 1 1 1
    '+',  '\\', '=', '/', 0,         // 1 1 1 2
    ':',  '@', ';', '#', 0,          // 1 1 2 0
    '~',  '$', '`', '%', 0,          // 1 1 2 1
    '*',  '^', '|', '&', 0,          // 1 1 2 2
};
static_assert(sizeof danzeff_chars == MODES * MODE_BYTES, "two layouts of 90 bytes");

// True when every cell ends in its zero byte and the table ends with the last cell, so
// that no code went missing or crept in on the way.
static constexpr bool cellsended()
{
    for (int i = CELL_BYTES - 1; i < (int)sizeof danzeff_chars; i += CELL_BYTES)
        if (danzeff_chars[i] != 0)
            return false;
    return danzeff_chars[sizeof danzeff_chars - CELL_BYTES] == '*' &&
           danzeff_chars[sizeof danzeff_chars - 2] == '&';
}
static_assert(cellsended(), "36 cells of four codes and a zero");

// Action buttons in the order they are looked at, with the code each gives.
static const struct {
    uint32_t bit;
    int code;
} danzeff_actions[] = {
    // bit    code
    {0x0040, 10},
    {0x0010, 8},
    {0x0080, 1},
    {0x0020, 2},
    {0x0001, 3},
    {0x0008, 4},
};

void danzeff_open()
{
    if (danzeff_loaded)
        return;
    for (int i = 0; i < DANZEFF_IMAGES; i++) {
        keyBits[i] = picture_load(resource(danzeff_files[i]).c_str());
        if (!keyBits[i]) {
            // Half a keyboard is no keyboard: give back what this call loaded.
            for (int j = 0; j < i; j++) {
                SDL_FreeSurface(keyBits[j]);
                keyBits[j] = nullptr;
            }
            return;
        }
    }
    danzeff_loaded = 1;
}

void danzeff_close()
{
    if (!danzeff_loaded)
        return;
    for (SDL_Surface *&image : keyBits) {
        SDL_FreeSurface(image);
        image = nullptr;
    }
    danzeff_loaded = 0;
}

int danzeff_ready() { return danzeff_loaded; }

int danzeff_changed() { return danzeff_redraw; }

void danzeff_target(SDL_Surface *surface)
{
    danzeff_screen = surface;
    danzeff_screen_rect.x = 0;
    danzeff_screen_rect.y = 0;
    danzeff_screen_rect.w = surface ? (Uint16)surface->w : 0;
    danzeff_screen_rect.h = surface ? (Uint16)surface->h : 0;
}

void danzeff_place(int x, int y)
{
    danzeff_x = x;
    danzeff_y = y;
}

// Column or row pointed at by one stick byte.
static int stickcell(uint8_t value)
{
    if (value <= STICK_LOW)
        return 0;
    if (value >= STICK_HIGH)
        return 2;
    return 1;
}

int danzeff_key(Pad pad)
{
    int col = stickcell(pad.lx), row = stickcell(pad.ly);
    if (col != danzeff_col || row != danzeff_row) {
        danzeff_col = col;
        danzeff_row = row;
        danzeff_redraw = 1;
    }
    int shift = (pad.buttons & BIT_SHIFT) ? 1 : 0;
    if (shift != danzeff_shift)
        danzeff_redraw = 1;
    danzeff_shift = shift;

    int result = 0;
    if (danzeff_held != 0) {
        // A button other than shift is still down from the last reading.
    } else if (pad.buttons & BITS_SLOTS) {
        int slot = (pad.buttons & 0x1000) ? 0 : (pad.buttons & 0x8000) ? 1
                 : (pad.buttons & 0x4000) ? 2 : 3;
        result = (unsigned char)danzeff_chars[danzeff_mode * MODE_BYTES + shift * SHIFT_BYTES +
                                              row * ROW_BYTES + col * CELL_BYTES + slot];
    } else if (pad.buttons & BIT_MODE) {
        danzeff_mode = (danzeff_mode + 1) % MODES;
        danzeff_redraw = 1;
    } else {
        for (const auto &action : danzeff_actions) {
            if (pad.buttons & action.bit) {
                result = action.code;
                break;
            }
        }
    }
    danzeff_held = pad.buttons & ~BIT_SHIFT;
    return result;
}

void danzeff_hold(uint32_t buttons)
{
    danzeff_held = buttons & ~BIT_SHIFT;
}

void danzeff_draw()
{
    danzeff_redraw = 0;
    if (!danzeff_loaded || !danzeff_screen)
        return;
    int base = danzeff_mode * 6 + danzeff_shift * 3;
    bool centre = danzeff_col == 1 && danzeff_row == 1;
    danzeff_screen_rect.x = (Sint16)danzeff_x;
    danzeff_screen_rect.y = (Sint16)danzeff_y;
    SDL_UpperBlit(keyBits[base + (centre ? 0 : 1)], nullptr, danzeff_screen, &danzeff_screen_rect);

    SDL_Rect square = {(Sint16)(SQUARE * danzeff_col), (Sint16)(SQUARE * danzeff_row),
                       (Uint16)SQUARE, (Uint16)SQUARE};
    danzeff_screen_rect.x = (Sint16)(danzeff_x + CELL_STEP * danzeff_col);
    danzeff_screen_rect.y = (Sint16)(danzeff_y + CELL_STEP * danzeff_row);
    SDL_UpperBlit(keyBits[base + 2], &square, danzeff_screen, &danzeff_screen_rect);
}
