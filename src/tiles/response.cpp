// The response buffer and the count of its readers (response.h gives its rule of use).
// Only this file writes the count; the fillers and readers named there write the bytes.
#include "tiles/response.h"

#include <cassert>
#include <cstdio>

unsigned char fetch_response[RESPONSE_SIZE];  // the buffer, bytes
long response_clashes;      // fills made while a reader held the buffer, count
static int holds;           // readers holding the buffer now, count

void response_fill()
{
    if (holds == 0)
        return;
    if (response_clashes++ == 0)
        fputs("warning: the response buffer was filled while it was read\n", stderr);
    assert(!"the response buffer is filled while a reader holds it");
}

ResponseHold::ResponseHold() { holds++; }

ResponseHold::~ResponseHold() { holds--; }
