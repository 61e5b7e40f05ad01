// The audio device, open and silent from start to quit. Owns nothing but the callback.
#include "core/sound.h"

#include <SDL/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const int RATE = 44100;       // samples per second
static const Uint8 CHANNELS = 2;     // stereo
static const Uint16 SAMPLES = 1024;  // samples per callback

static void silence(void *, Uint8 *stream, int len)
{
    memset(stream, 0, (size_t)len);
}

// ALSA's default device mixes through dmix, which wants an "audio" group in /etc/group
// that many firmwares lack; the first card's own device wants none. Tried only when SDL
// found no device the usual way and the user named none.
static const char AUDIODEV[] = "AUDIODEV";
static const char FIRST_CARD[] = "plughw:0,0";

// Starts the audio subsystem and opens the device; on failure leaves it stopped.
static int tryopen()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return -1;
    SDL_AudioSpec want{};
    want.freq = RATE;
    want.format = AUDIO_S16LSB;
    want.channels = CHANNELS;
    want.samples = SAMPLES;
    want.callback = silence;
    if (SDL_OpenAudio(&want, nullptr) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    return 0;
}

int sound_open()
{
    if (tryopen() != 0) {
        // SDL finds no driver's device as an open that fails, whatever the cause.
        std::string why = SDL_GetError();
        if (getenv(AUDIODEV) || setenv(AUDIODEV, FIRST_CARD, 0) != 0 || tryopen() != 0) {
            fprintf(stderr, "no sound: %s\n", why.c_str());
            return -1;
        }
    }
    SDL_PauseAudio(0);
    return 0;
}
