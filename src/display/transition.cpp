// STUB: replaced by the transition effects.
#include "display/transition.h"
void transition(int) {}
