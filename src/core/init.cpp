// Start-up: brings the program from nothing to the first frame, and owns the shared
// surfaces, images and handles. Only init() writes them.
#include "core/init.h"

#include <SDL/SDL_image.h>
#include <sys/stat.h>

#include "core/config.h"
#include "core/icon.h"
#include "core/mapview.h"
#include "core/paths.h"
#include "core/sound.h"
#include "display/scale.h"
#include "display/view.h"
#include "geo/kml.h"
#include "geo/search.h"
#include "geo/track.h"
#include "tiles/cache.h"
#include "tiles/decode.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"
#include "ui/favorite.h"

// ---- shared state ------------------------------------------------------------------
SDL_Surface *video_screen;        // video surface, 320x240x16
SDL_Surface *video_prev;          // previous frame, screen format
SDL_Surface *video_next;          // frame being composed, screen format
SDL_Surface *media_logo;          // menu background image
SDL_Surface *media_na;            // "not available" tile image
SDL_Surface *media_zoom;          // zoom indicator image
TTF_Font *media_font;             // 11-point text font
SDL_Joystick *media_joystick;     // joystick 0
int state_loaded;                 // 1 once the state files have been read

const char *const FONT_FILE = "data/font.ttf";
static const int FONT_POINTS = 11;                       // points
static const Uint32 VIDEO_FLAGS = SDL_HWSURFACE | SDL_ANYFORMAT | SDL_DOUBLEBUF;
static const char *const CAPTION = "Orvista 2.2";

// Reads the settings, the disk index and the favorites and makes the directories;
// from here on quit() writes the state files back.
static void loadstate()
{
    memory_clear();
    config_defaults();
    config_load();
    if (config.sky)
        mapview_setview(SKY_FIRST);
    diskindex_load();
    mkdir("cache", 0755);
    mkdir("kml", 0755);
    favorite_load();
    state_loaded = 1;
}

static void startmedia()
{
    fetch_open();  // without a handle every download fails, as offline
    // Each subsystem on its own: only video is needed to run.
    if (SDL_Init(SDL_INIT_VIDEO) == -1)
        fail("no video: %s", SDL_GetError());
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    media_joystick = SDL_JoystickOpen(0);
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
    video_screen = video;
    SDL_FillRect(video_screen, nullptr, SDL_MapRGB(video_screen->format, 0, 0, 0));
    video_prev = SDL_ConvertSurface(video_screen, video_screen->format, video_screen->flags);
    video_next = SDL_ConvertSurface(video_screen, video_screen->format, video_screen->flags);
    return 0;
}

// The opaque pictures are kept in the screen's format, as tiles are: they draw the same
// from two bytes a pixel instead of three.
static void loadimages()
{
    media_logo = tile_convert(IMG_Load(resource("data/logo.png").c_str()));
    media_na = tile_convert(IMG_Load(resource("data/na.png").c_str()));
    media_zoom = IMG_Load(resource("data/zoom.png").c_str());
    media_font = TTF_OpenFont(resource(FONT_FILE).c_str(), FONT_POINTS);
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
    trail_load();
    track_loadall();
    display(KIND_FADE);
}
