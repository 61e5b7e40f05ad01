// Start-up: brings the program from nothing to the first frame, and owns the shared
// view position, surfaces, images and handles. Only init() writes them, but for the
// view position, which navigation, the address search and the menu move.
#include "core/init.h"

#include <SDL/SDL_image.h>
#include <sys/stat.h>

#include "core/config.h"
#include "core/icon.h"
#include "core/paths.h"
#include "core/sound.h"
#include "display/scale.h"
#include "display/view.h"
#include "geo/kml.h"
#include "geo/search.h"
#include "tiles/cache.h"
#include "tiles/trust.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"
#include "ui/favorite.h"

// ---- shared state ------------------------------------------------------------------
float x = 1.0f;                   // view centre column, tile units at zoom z
float y = 1.0f;                   // view centre row, tile units at zoom z
int z = 16;                       // zoom level, -4..16
int s = 4;                        // view index 0..22
SDL_Surface *screen;              // video surface, 320x240x16
SDL_Surface *prev;                // previous frame, screen format
SDL_Surface *next;                // frame being composed, screen format
SDL_Surface *logo;                // menu background image
SDL_Surface *na;                  // "not available" tile image
SDL_Surface *zoom;                // zoom indicator image
TTF_Font *font;                   // 11-point text font
SDL_Joystick *joystick;           // joystick 0
CURL *curl;                       // the HTTP transfer handle
int state_loaded;                 // 1 once the state files have been read

const char *const FONT_FILE = "data/font.ttf";
static const int FONT_POINTS = 11;                       // points
static const Uint32 VIDEO_FLAGS = SDL_HWSURFACE | SDL_ANYFORMAT | SDL_DOUBLEBUF;
static const char *const CAPTION = "Orvista 2.2";

// Reads the settings, the disk index and the favorites and makes the directories;
// from here on quit() writes the state files back.
static void loadstate()
{
    for (MemoryEntry &m : memory)
        m = MemoryEntry{};
    config_defaults();
    config_load();
    if (config.sky)
        s = 14;
    diskindex_load();
    mkdir("cache", 0755);
    mkdir("kml", 0755);
    favorite_load();
    state_loaded = 1;
}

static void startmedia()
{
    trust_init();
    curl = curl_easy_init();
    // Each subsystem on its own: only video is needed to run.
    if (SDL_Init(SDL_INIT_VIDEO) == -1)
        fail("no video: %s", SDL_GetError());
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    joystick = SDL_JoystickOpen(0);
    SDL_JoystickEventState(SDL_ENABLE);
    if (TTF_Init() == -1)
        fail("no fonts: %s", TTF_GetError());
    sound_open();
}

int init_video()
{
    SDL_Surface *icon = IMG_ReadXPMFromArray(const_cast<char **>(icon_xpm));
    if (icon) {
        SDL_WM_SetIcon(icon, nullptr);
        SDL_FreeSurface(icon);
    }
    SDL_WM_SetCaption(CAPTION, CAPTION);
    SDL_ShowCursor(0);
    int w, h;
    scale_display(&w, &h);
    SDL_Surface *video = scale_open(w, h, SCREEN_BPP, VIDEO_FLAGS);
    if (!video)
        return -1;
    screen = video;
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    prev = SDL_ConvertSurface(screen, screen->format, screen->flags);
    next = SDL_ConvertSurface(screen, screen->format, screen->flags);
    return 0;
}

// The opaque pictures are kept in the screen's format, as tiles are: they draw the same
// from two bytes a pixel instead of three.
static void loadimages()
{
    logo = tile_convert(IMG_Load(resource("data/logo.png").c_str()));
    na = tile_convert(IMG_Load(resource("data/na.png").c_str()));
    zoom = IMG_Load(resource("data/zoom.png").c_str());
    font = TTF_OpenFont(resource(FONT_FILE).c_str(), FONT_POINTS);
}

void init()
{
    paths_init();
    loadstate();
    startmedia();
    // readurls() names the file and the problem itself.
    if (readurls(resource("urls.txt").c_str()) != 0)
        fail(nullptr);
    viewopts_load(resource("views.txt").c_str());
    services_load(resource("services.txt").c_str());
    if (init_video() != 0)
        fail("no video mode: %s", SDL_GetError());
    loadimages();
    kml_load();
    display(KIND_FADE);
}
