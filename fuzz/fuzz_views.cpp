// Fuzz target of views.txt and of attribution texts: the input as views.txt through
// viewopts_load, with every message line caught, and as an MBTiles attribution through
// attribution_clean into buffers of several sizes. Checks that each message names a
// line of the file, and that every attribution kept is whole UTF-8 without control
// characters, markup or doubled spaces, inside its bound.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"
#include "tiles/attribclean.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

// True when text is whole UTF-8 with no control character, no tag, no space at either
// end and never two in a row: what an attribution may hold.
static bool drawable(const char *text)
{
    size_t n = strlen(text);
    if (n && (text[0] == ' ' || text[n - 1] == ' '))
        return false;
    for (size_t i = 0; i < n;) {
        unsigned char c = (unsigned char)text[i];
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n || (len == 1 && (c < 0x20 || c == 0x7f)) ||
            (c == ' ' && text[i + 1] == ' '))
            return false;
        for (size_t k = 1; k < len; k++)
            if (((unsigned char)text[i + k] & 0xC0) != 0x80)
                return false;
        if (len == 2 && c == 0xC2 && (unsigned char)text[i + 1] < 0xA0)
            return false;  // a C1 control character
        i += len;
    }
    return true;
}

static void checkclean(const uint8_t *data, size_t size)
{
    static const size_t SIZES[] = {1, 2, 5, 17, ATTRIBUTION_SIZE};
    for (size_t s : SIZES) {
        char out[ATTRIBUTION_SIZE + 8];
        memset(out, 'X', sizeof out);
        attribution_clean((const char *)data, size, out, s);
        size_t n = strnlen(out, sizeof out);
        if (n >= s)
            fuzz_fail("attribution_clean wrote past its buffer");
        if (!drawable(out))
            fuzz_fail("attribution_clean left something that cannot be drawn");
        // No tag survives: a '<' in the output comes only from an entity.
        if (!memchr(data, '&', size) && strchr(out, '<'))
            fuzz_fail("a tag survived the cleaning");
    }
}

static void checkfile(const uint8_t *data, size_t size)
{
    fuzz_writefile("views.txt", data, size);
    std::string text = fuzz_stderr([] { viewopts_load("views.txt"); });

    // Every message is "views.txt: line L: ..." with L a line of the file, in order.
    size_t lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += data[i] == '\n';
    long last = 0;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos || text.compare(at, 16, "views.txt: line ") != 0)
            fuzz_fail("viewopts_load wrote something other than message lines");
        long line = atol(text.c_str() + at + 16);
        if (line <= last || (size_t)line > lines)
            fuzz_fail("a message names no line of the file, or lines out of order");
        last = line;
        at = nl + 1;
    }
    for (int v = 0; v < VIEWS; v++) {
        const char *a = view_attribution(v);
        if (a && (strlen(a) >= ATTRIBUTION_SIZE || !a[0] || !drawable(a)))
            fuzz_fail("a view keeps an attribution that cannot be drawn");
        if (v == NOVIEW && (a || view_deepest(v) != -4 || !view_bulk(v)))
            fuzz_fail("view 13 took an option");
        int deepest = view_deepest(v);
        if (deepest < -4 || deepest > 17)
            fuzz_fail("a deepest zoom outside the program's levels and the world");
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_rundir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkclean(data, size);
    checkfile(data, size);
    return 0;
}
