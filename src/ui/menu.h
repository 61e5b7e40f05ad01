// The menu: seventeen lines of commands and settings over the logo, and the favorites; its
// lines start the cache preload and the cache resize (ui/preload.h). Owns the menu's
// selection state.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

#include "core/keynames.h"

extern int menu_item;       // selected line, 0..15
extern int favorite_index;  // favorite shown on lines 3 and 4, 0..98

// The text entry that names a favorite: textinput unless a test puts its own there.
extern int (*menu_textsource)(SDL_Surface *surface, int x, int y, char *buffer, int maxlen);

// Runs the menu until the user leaves it, then writes data/config.dat (a failed write
// is dropped); may end the program through quit().
void menu();

// Composes the menu on next and shows it.
void drawmenu();

// Formats the text of menu line i (0..15) into buf, as drawmenu() writes it; "" for
// any other i.
void menuline(int i, char *buf, size_t size);

// The menu's keys and what they do, its own table as the help screen lists it; n gets
// the rows.
const KeyHelp *menu_keys(int *n);

// The free bytes of the card the disk cache is on (-1 when unknown), which bound the
// cache size line. Points to statvfs's answer; tests point it elsewhere.
extern long long (*menu_cardroom)();
