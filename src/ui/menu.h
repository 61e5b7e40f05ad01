// The menu: sixteen lines of commands and settings over the logo, and the favorites; its
// lines start the cache preload and the cache resize (ui/preload.h). Owns the menu's
// selection state.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

extern int menu_item;       // selected line, 0..15
extern int favorite_index;  // favorite shown on lines 3 and 4, 0..98

// The text entry that names a favorite: textinput unless a test puts its own there.
extern void (*menu_textsource)(SDL_Surface *surface, int x, int y, char *buffer, int maxlen);

// Runs the menu until the user leaves it, then writes data/config.dat (a failed write
// is dropped); may end the program through quit().
void menu();

// Composes the menu on next and shows it.
void drawmenu();

// Formats the text of menu line i (0..15) into buf, as drawmenu() writes it; "" for
// any other i.
void menuline(int i, char *buf, size_t size);
