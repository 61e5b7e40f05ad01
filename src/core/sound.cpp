// The audio device, open and silent from start to quit. Owns nothing but the callback.
#include "core/sound.h"

#include <SDL/SDL.h>
#include <cstdio>
#include <cstring>

static const int RATE = 44100;       // samples per second
static const Uint8 CHANNELS = 2;     // stereo
static const Uint16 SAMPLES = 1024;  // samples per callback

static void silence(void *, Uint8 *stream, int len)
{
    memset(stream, 0, (size_t)len);
}

int sound_open()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "no sound: %s\n", SDL_GetError());
        return -1;
    }
    SDL_AudioSpec want{};
    want.freq = RATE;
    want.format = AUDIO_S16LSB;
    want.channels = CHANNELS;
    want.samples = SAMPLES;
    want.callback = silence;
    if (SDL_OpenAudio(&want, nullptr) != 0) {
        fprintf(stderr, "no sound: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    SDL_PauseAudio(0);
    return 0;
}
