// The audio device, open from start to quit: silent but for the short beep asked for by
// sound_beep(). Owns the callback and the beep's count, which the two share under SDL's
// audio lock.
#include "core/sound.h"

#include <SDL/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const int RATE = 44100;       // samples per second
static const Uint8 CHANNELS = 2;     // stereo
static const Uint16 SAMPLES = 1024;  // samples per callback

static const int BEEP_MS = 150;             // length of a beep
static const int BEEP_HALF = RATE / 1760;    // samples of half a wave of 880 Hz
static const Sint16 BEEP_LEVEL = 6000;       // amplitude of the square wave

static int beep_left;    // frames of the beep still to play, under the audio lock
static int beep_phase;   // frames played of it, under the audio lock

void sound_fill(Uint8 *stream, int len)
{
    memset(stream, 0, (size_t)len);
    Sint16 *out = (Sint16 *)stream;
    int frames = len / (int)(CHANNELS * sizeof(Sint16));
    for (int i = 0; i < frames && beep_left > 0; i++, beep_left--, beep_phase++) {
        Sint16 v = (beep_phase / BEEP_HALF) % 2 ? (Sint16)-BEEP_LEVEL : BEEP_LEVEL;
        for (int c = 0; c < CHANNELS; c++)
            out[i * CHANNELS + c] = v;
    }
}

static void play(void *, Uint8 *stream, int len)
{
    sound_fill(stream, len);
}

void sound_beep()
{
    SDL_LockAudio();
    beep_left = RATE * BEEP_MS / 1000;
    beep_phase = 0;
    SDL_UnlockAudio();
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
    want.callback = play;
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
