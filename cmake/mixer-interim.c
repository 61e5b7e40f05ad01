/* The one SDL_mixer call a program that still opens its audio through it makes, on SDL's
 * own audio (the handheld builds link no SDL_mixer): the device plays silence. */
#include <SDL/SDL.h>
#include <string.h>

static void silence(void *unused, Uint8 *stream, int len)
{
    (void)unused;
    memset(stream, 0, (size_t)len);
}

/* Opens the audio device as Mix_OpenAudio would; -1 with SDL's error when it fails. */
int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize)
{
    SDL_AudioSpec want;
    memset(&want, 0, sizeof want);
    want.freq = frequency;
    want.format = format;
    want.channels = (Uint8)channels;
    want.samples = (Uint16)chunksize;
    want.callback = silence;
    if (SDL_OpenAudio(&want, NULL) < 0)
        return -1;
    SDL_PauseAudio(0);
    return 0;
}
