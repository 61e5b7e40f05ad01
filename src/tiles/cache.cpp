// STUB: replaced by the tile cache implementation.
#include "tiles/cache.h"
MemoryEntry memory[MEMORY_SLOTS];
int memory_next;
DiskEntry *disk;
int disk_size;
int disk_next;
SDL_Surface *gettile(int, int, int, int) { return nullptr; }
SDL_Surface *loadmemory(int, int, int, int) { return nullptr; }
void savememory(int, int, int, int, SDL_Surface *) {}
SDL_Surface *loaddisk(int, int, int, int) { return nullptr; }
void savedisk(int, int, int, int, SDL_RWops *, int) {}
void diskname(char *buf, size_t, int) { buf[0] = 0; }
void diskindex_load() {}
void diskindex_save() {}
SDL_Surface *tile_convert(SDL_Surface *image) { return image; }
