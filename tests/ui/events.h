// Events the screens' tests push before they run a screen, and the drain after it.
#pragma once
#include <SDL/SDL.h>

// Pushes a key event (a press unless type says otherwise) for key symbol sym.
void pushkey(int sym, Uint8 type = SDL_KEYDOWN);

// Pushes a joystick button event (a press unless type says otherwise) for button n.
void pushbutton(int n, Uint8 type = SDL_JOYBUTTONDOWN);

// Removes every pending event; returns how many there were.
int drain();
