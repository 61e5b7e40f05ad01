// The menu: sixteen lines of commands and settings over the logo, the favorites, the
// cache preload and the cache resize. Owns the menu's selection state.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

#include "core/keynames.h"

extern int menu_item;       // selected line, 0..15
extern int favorite_index;  // favorite shown on lines 3 and 4, 0..98
extern int cache_levels;    // zoom levels the preload fetches, 1..9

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

// Fetches the tiles around the view centre at the next cache_levels zoom levels into
// both caches, drawing the progress on next. It counts the tiles first and shows the
// count; when they are more than the disk cache holds, it asks (Left Alt goes on, Return
// goes back: returns 0). A tile whose server is paused is waited for (Return stops) and
// asked for again; at the end a panel tells how many tiles were not available, if any.
// Returns the tiles visited; a tile that fails is cached as na like any other. A view
// (or a hybrid's base view) that views.txt marks "bulk no" is refused with a message on
// the panel, fetching nothing: returns 0.
int preload();

// Applies a disk-cache size: resizes the index and deletes the files of the slots from
// size to the old disk_next - 1. Returns 0 (also when size is already cache_size), or
// -1 when the index cannot be resized: size, index and files then stay as they were.
int applysize(int size);

// The menu's keys and what they do, its own table as the help screen lists it; n gets
// the rows.
const KeyHelp *menu_keys(int *n);

// The free bytes of the card the disk cache is on (-1 when unknown), which bound the
// cache size line. Points to statvfs's answer; tests point it elsewhere.
extern long long (*menu_cardroom)();
