// The audio device. Nothing is played but a short beep when asked; the device is held
// open from start to quit so the program behaves on a handheld as its firmware expects. A device without sound
// runs without it. sound_open() alone opens it; SDL_Quit() closes it.
#pragma once
#include <SDL/SDL.h>

// Starts SDL's audio subsystem on its own and opens the device at 44100 Hz, signed 16-bit
// little-endian, 2 channels, 1024 samples, playing silence. When SDL finds no device and
// AUDIODEV is unset, tries once more on the first ALSA card's own device (AUDIODEV set so).
// Returns 0, or -1 when it fails: one line "no sound: REASON" on standard error, and the
// run goes on without.
int sound_open();

// A short beep (150 ms of 880 Hz) on the open device; without sound, nothing.
void sound_beep();

// What the device plays next: len bytes of 16-bit stereo, silence or the beep's next part.
void sound_fill(Uint8 *stream, int len);
