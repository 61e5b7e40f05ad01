// The menu: sixteen lines of commands and settings over the logo, the favorites, the
// cache preload and the cache resize. Owns the menu's selection state.
#pragma once

extern int menu_item;       // selected line, 0..15
extern int favorite_index;  // favorite shown on lines 3 and 4, 0..98
extern int cache_levels;    // zoom levels the preload fetches, 1..9

// Runs the menu until the user leaves it; may end the program through quit().
void menu();

// Composes the menu on next and shows it.
void drawmenu();
