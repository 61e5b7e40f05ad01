// STUB: replaced by the menu.
#include "ui/menu.h"
int menu_item;
int favorite_index;
int cache_levels = 3;
void menu() {}
void drawmenu() {}
