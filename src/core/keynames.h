// The console's button names of the keys the program reads, with the desktop key that
// the same SDL key symbol is on a keyboard. Every screen names its keys through here.
#pragma once
#include <cstddef>

// The console's name of key symbol sym ("B"), or NULL for a key the console lacks.
const char *keybutton(int sym);

// The desktop's name of key symbol sym ("Alt"), or NULL for a key the console lacks.
const char *keydesktop(int sym);

// Writes "B (Alt)" for sym into buf (always terminated); "?" for a key the console
// lacks. Returns buf.
const char *keylabel(int sym, char *buf, size_t size);

enum { KEYLABEL_SIZE = 32 };  // room for any key's label, bytes
