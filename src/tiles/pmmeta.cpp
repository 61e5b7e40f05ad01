// The metadata of a PMTiles archive: a small JSON reader that takes the top-level string
// members "name" and "attribution" and skips every other value. Reads a buffer only and
// keeps no state; tiles/pmtiles.cpp calls it when it opens an archive.
#include "tiles/pmmeta.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "tiles/attribclean.h"

// Walks a JSON object once, front to back, with one cursor that every helper advances. The
// top-level loop decodes each key, then either decodes its string value or has the recursive
// skipper step over it, so no tree is built. Helpers that can fail return false and leave the
// cursor where they stopped, which is why callers give up at once instead of resuming. Results go
// straight into the caller's buffers as they are found.
static const size_t NAME_SOURCE_MAX = 4096;    // longest metadata string decoded, bytes

// The bytes from p up to end are still unread and need no terminating NUL, so each read tests p
// against end first. depth counts the containers skip() has open.
struct Json {
    const char *p, *end;
    int depth;
};

static void ws(Json &j)
{
    while (j.p < j.end && (*j.p == ' ' || *j.p == '\t' || *j.p == '\n' || *j.p == '\r'))
        j.p++;
}

static int hexdigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

static bool hex4(Json &j, unsigned *u)
{
    if (j.end - j.p < 4)
        return false;
    *u = 0;
    for (int i = 0; i < 4; i++) {
        int h = hexdigit(*j.p++);
        if (h < 0)
            return false;
        *u = *u << 4 | (unsigned)h;
    }
    return true;
}

// Writes code point cp as one to four UTF-8 bytes; 0xE9, for example, becomes C3 A9.
static void pututf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | cp >> 6), out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | cp >> 12), out += (char)(0x80 | (cp >> 6 & 0x3F)), out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | cp >> 18), out += (char)(0x80 | (cp >> 12 & 0x3F));
        out += (char)(0x80 | (cp >> 6 & 0x3F)), out += (char)(0x80 | (cp & 0x3F));
    }
}

// A string at j.p ('"'), decoded into out (its first NAME_SOURCE_MAX bytes); false when
// it is not one.
static bool string(Json &j, std::string &out)
{
    out.clear();
    if (j.p >= j.end || *j.p != '"')
        return false;
    j.p++;
    while (j.p < j.end && *j.p != '"') {
        unsigned cp = (unsigned char)*j.p++;
        if (cp == '\\') {
            if (j.p >= j.end)
                return false;
            char c = *j.p++;
            const char *plain = strchr("\"\\/bfnrt", c);
            // strchr also matches the terminating NUL, so a zero byte after the backslash has to
            // be ruled out by testing c. The two literals run in parallel: 'n' is at index 5 in
            // both.
            if (c && plain) {
                static const char CODES[] = "\"\\/\b\f\n\r\t";
                cp = (unsigned char)CODES[plain - "\"\\/bfnrt"];
            } else if (c == 'u') {
                if (!hex4(j, &cp))
                    return false;
                unsigned low;
                // Joins a surrogate pair: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. A half without its partner has no UTF-8 form and becomes '?'.
                if (cp >= 0xD800 && cp < 0xDC00 && j.end - j.p >= 6 && j.p[0] == '\\' && j.p[1] == 'u') {
                    j.p += 2;
                    if (!hex4(j, &low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                    cp = '?';
                }
            } else {
                return false;
            }
            // Past the limit the text is dropped but scanning goes on, so the cursor still ends
            // after the closing quote. An escape begun under the limit is written whole.
            if (out.size() < NAME_SOURCE_MAX)
                pututf8(out, cp);
            continue;
        }
        if (out.size() < NAME_SOURCE_MAX)
            out += (char)cp;
    }
    if (j.p >= j.end)
        return false;
    j.p++;
    return true;
}

// Skips one value; false when there is none (or it nests over 32 deep).
static bool skip(Json &j)
{
    ws(j);
    if (j.p >= j.end)
        return false;
    std::string ignored;
    if (*j.p == '"')
        return string(j, ignored);
    if (*j.p == '{' || *j.p == '[') {
        char close = *j.p == '{' ? '}' : ']';
        // Bounds the recursion, and so the stack, on hostile nesting; closing a container gives
        // its level back, so siblings don't add up.
        if (++j.depth > 32)
            return false;
        j.p++;
        ws(j);
        // Empty containers are settled here because the loop below demands a value after each
        // comma, which makes "[1,]" fail.
        if (j.p < j.end && *j.p == close) {
            j.p++, j.depth--;
            return true;
        }
        for (;;) {
            if (close == '}') {
                ws(j);
                if (!string(j, ignored))
                    return false;
                ws(j);
                if (j.p >= j.end || *j.p++ != ':')
                    return false;
            }
            if (!skip(j))
                return false;
            ws(j);
            if (j.p < j.end && *j.p == ',') {
                j.p++;
                continue;
            }
            if (j.p < j.end && *j.p == close) {
                j.p++, j.depth--;
                return true;
            }
            return false;
        }
    }
    // Numbers, true, false and null are taken as a run of characters without checking their
    // grammar; an empty run is an error.
    const char *start = j.p;
    while (j.p < j.end && (isalnum((unsigned char)*j.p) || strchr("+-.", *j.p)))
        j.p++;
    return j.p > start;
}

// Returns no status: a buffer whose member is absent is not written, and what was stored before a
// syntax error stays. The caller should therefore fill both beforehand.
void pmtiles_metadata(const unsigned char *p, size_t n, char *name, size_t namesize,
                      char *attribution, size_t attributionsize)
{
    Json j = {(const char *)p, (const char *)p + n, 0};
    ws(j);
    if (j.p >= j.end || *j.p++ != '{')
        return;
    std::string key, value;
    for (;;) {
        ws(j);
        if (!string(j, key))
            return;
        ws(j);
        if (j.p >= j.end || *j.p++ != ':')
            return;
        ws(j);
        if (j.p < j.end && *j.p == '"') {
            if (!string(j, value))
                return;
            if (key == "name") {
                // Only a non-empty name of bytes 0x20 to 0x7E is copied, cut to namesize;
                // otherwise the buffer keeps its contents.
                bool printable = !value.empty();
                for (char c : value)
                    printable = printable && c >= 0x20 && c < 0x7f;
                if (printable)
                    snprintf(name, namesize, "%s", value.c_str());
            } else if (key == "attribution") {
                attribution_clean(value.data(), value.size(), attribution, attributionsize);
            }
        } else if (!skip(j)) {
            return;
        }
        ws(j);
        // The closing brace ends the loop just as malformed input does, and nothing after it is
        // read.
        if (j.p >= j.end || *j.p++ != ',')
            return;
    }
}
