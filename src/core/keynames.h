// The console's button names of the keys the program reads, with the desktop key that
// the same SDL key symbol is on a keyboard. Every screen names its keys through here.
#pragma once
#include <SDL/SDL.h>

#include <cstddef>

// The console's name of key symbol sym ("B"), or NULL for a key the console lacks.
const char *keybutton(int sym);

// The desktop's name of key symbol sym ("Alt"), or NULL for a key the console lacks.
const char *keydesktop(int sym);

// Writes "B (Alt)" for sym into buf (always terminated); "?" for a key the console
// lacks. Returns buf.
const char *keylabel(int sym, char *buf, size_t size);

enum { KEYLABEL_SIZE = 32 };  // room for any key's label, bytes

// The key symbol of a key press, or a button's number in its place as the screens read
// buttons; -1 for any other event.
int keypressed(const SDL_Event &event);

// A key and what it does, as the help screen lists it (a row of a screen's key table).
struct KeyHelp {
    int sym;           // the key symbol, or KEY_DPAD for the four arrows
    const char *what;  // what it does there
};
enum { KEY_DPAD = -1 };  // stands for the four arrows together
