// The Danzeff on-screen keyboard: a 3x3 grid of cells of four characters each, pointed
// at with the stick and picked with four buttons. Owns its images and selection state;
// only the text entry drives it.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>
#include <cstdint>

// The pad record: one reading of the controls, built by readpad() from the keyboard.
struct Pad {
    uint32_t time;         // time stamp, always 0
    uint32_t buttons;      // one bit per button that is down
    uint8_t lx;            // stick X: 128 at rest, 64 full left, 192 full right
    uint8_t ly;            // stick Y: 128 at rest, 64 full up, 192 full down
    uint8_t reserved[6];   // zero
};
static_assert(sizeof(Pad) == 16, "pad record is 16 bytes");

enum { DANZEFF_IMAGES = 12 };

extern SDL_Surface *keyBits[DANZEFF_IMAGES];  // the keyboard images, NULL while not loaded
extern const char danzeff_chars[180];         // mode x 90 + shift x 45 + row x 15 + column x 5 + slot

// Loads the 12 images unless they are loaded; on a failure frees what this call loaded
// and leaves the keyboard unloaded.
void danzeff_open();
// Frees the 12 images if they are loaded.
void danzeff_close();
int danzeff_ready();    // 1 while all 12 images are loaded
int danzeff_changed();  // 1 when what the keyboard shows has changed since it was drawn
// Draws on surface from now on, clipped to its whole area.
void danzeff_target(SDL_Surface *surface);
// Puts the keyboard's top-left corner at (x, y) of the target.
void danzeff_place(int x, int y);
// Reads one pad record: returns 0, a character code or an action code (1 2 3 4 8 10).
int danzeff_key(Pad pad);
// Counts buttons (shift excepted) as already down, so that they yield nothing until
// released: for the buttons still pressed when an entry opens.
void danzeff_hold(uint32_t buttons);
// Draws the keyboard on the target; draws nothing while the images are not loaded.
void danzeff_draw();
