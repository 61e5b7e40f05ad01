// Program entry: start up, then run the main loop, which ends only through quit().
#include "core/init.h"
#include "core/loop.h"

int main(int, char **)
{
    init();
    loop();
}
