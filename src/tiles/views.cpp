// STUB: replaced by the tile sources implementation.
#include "tiles/views.h"
const char *const viewname[VIEWS] = {};
char *_url[VIEWS];
unsigned char response[RESPONSE_SIZE];
int server_count;
int readurls(const char *) { return 0; }
const char *checkurl(int, const char *) { return nullptr; }
int buildurl(char *buf, size_t, int, int, int, int) { buf[0] = 0; return -1; }
SDL_RWops *loadweb(int, int, int, int) { response[0] = 0; return SDL_RWFromMem(response, RESPONSE_SIZE); }
size_t webwrite(void *, size_t size, size_t count, void *) { return size * count; }
const char *xyz2qrst(int, int, int) { return "t"; }
const char *xyz2quadkey(int, int, int) { return ""; }
