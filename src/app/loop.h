// The main event loop and all navigation: keys, joystick buttons and the analog stick
// move the view record (mapview) and ask display() for the frame.
#pragma once
#include <SDL/SDL.h>

extern float loop_dx;  // stick speed of the last idle step, tile units per step
extern float loop_dy;  // stick speed of the last idle step, tile units per step

// Acts on one key symbol or joystick button number through the dispatch table.
// Returns 1 when the value is in the table, 0 when it did nothing.
int dispatch(int key);


// Acts on one event: key and joystick button presses through dispatch() (a key press
// with another press of that key queued before its release counts as that one: held
// keys do not queue up frames), the quit request through quit(); every other event is
// ignored.
void handle(const SDL_Event &event);

// Stick speed in tile units per idle step for an axis value: 0 inside the dead zone
// (-9999..9999), else the value less 10000 towards zero, times 1/455360.
float stickspeed(int axis);

// One idle step: reads the stick, moves the view and redraws when it moved (a move
// pauses the following of the GPS fix).
void idlestep();

// Reads gpsd's reports and redraws, without a transition, when the view follows a fix.
void gpsstep();

// One turn of the main loop: the next event acted on, or, with none waiting, the idle
// step, the GPS, the revalidations and the banner when 50 ms have passed since the last
// ones ended, and a wait for the next that ends early for an event. Tiles that land
// meanwhile are drawn in place.
void loop_step();

// Polls events forever (loop_step()); ends only through quit().
[[noreturn]] void loop();
