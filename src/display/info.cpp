// STUB: replaced by the information bar.
#include "display/info.h"
void drawinfo() {}
