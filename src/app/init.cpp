// Start-up: brings the program from nothing to the first frame. init() alone opens the
// surfaces, images and handles of core/screen.h.
#include "app/init.h"

#include <SDL/SDL_image.h>

#include "app/state.h"
#include "core/files.h"
#include "core/geometry.h"
#include "core/icon.h"
#include "core/paths.h"
#include "core/picture.h"
#include "core/quit.h"
#include "core/screen.h"
#include "core/sound.h"
#include "display/scale.h"
#include "display/view.h"
#include "geo/kml.h"
#include "geo/services.h"
#include "geo/track.h"
#include "tiles/cache.h"
#include "tiles/decode.h"
#include "tiles/fetch.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

// ---- start-up ----------------------------------------------------------------------
static const Uint32 VIDEO_FLAGS = SDL_HWSURFACE | SDL_ANYFORMAT | SDL_DOUBLEBUF;
static const char *const CAPTION = "Orvista 2.2";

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
    media_logo = tile_convert(picture_load(resource("data/logo.png").c_str()));
    media_na = tile_convert(picture_load(resource("data/na.png").c_str()));
    media_zoom = picture_load(resource("data/zoom.png").c_str());
    std::string font = resource(FONT_FILE);
    media_font = file_regular(font.c_str()) ? TTF_OpenFont(font.c_str(), FONT_POINTS) : nullptr;
}

void init()
{
    paths_init();
    state_load();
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
