// Program entry: start up, then run the main loop, which ends only through quit().
#include "app/init.h"
#include "app/loop.h"

int main(int, char **)
{
    init();
    loop();
}
