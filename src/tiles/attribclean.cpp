// The cleaning of attribution texts: tags, entities, white space, bytes that are no
// characters. No state; viewopts.cpp and local.cpp call it on what they read.
#include "tiles/attribclean.h"

#include <cstring>
#include <strings.h>

// Entities an attribution may hold, and what they stand for in UTF-8.
static const struct {
    const char *name;
    const char *text;
} ENTITIES[] = {
    {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
    {"nbsp", " "}, {"copy", "\xC2\xA9"},
};

// Tags that stand between words.
static const char *const BREAKS[] = {"br", "p", "div", "li", "tr", "td"};

// Length of the UTF-8 character at p (up to end), or 0 when none starts there.
static size_t utf8len(const unsigned char *p, const unsigned char *end)
{
    size_t n = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3
             : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (size_t)(end - p) < n)
        return 0;
    for (size_t i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    // No overlong forms, surrogates or code points past U+10FFFF.
    unsigned cp = n == 1 ? p[0] : n == 2 ? p[0] & 0x1F : n == 3 ? p[0] & 0x0F : p[0] & 0x07;
    for (size_t i = 1; i < n; i++)
        cp = cp << 6 | (p[i] & 0x3F);
    static const unsigned LEAST[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < LEAST[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Encodes code point cp as UTF-8 into buf (4 bytes); returns its length, 0 when none.
static size_t utf8put(unsigned long cp, char *buf)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (cp < 0x80)
        return buf[0] = (char)cp, 1;
    if (cp < 0x800)
        return buf[0] = (char)(0xC0 | cp >> 6), buf[1] = (char)(0x80 | (cp & 0x3F)), 2;
    if (cp < 0x10000)
        return buf[0] = (char)(0xE0 | cp >> 12), buf[1] = (char)(0x80 | (cp >> 6 & 0x3F)),
               buf[2] = (char)(0x80 | (cp & 0x3F)), 3;
    return buf[0] = (char)(0xF0 | cp >> 18), buf[1] = (char)(0x80 | (cp >> 12 & 0x3F)),
           buf[2] = (char)(0x80 | (cp >> 6 & 0x3F)), buf[3] = (char)(0x80 | (cp & 0x3F)), 4;
}

// Decodes the entity at p ('&'); returns the bytes it took (0: not one) and its text.
static size_t entity(const char *p, const char *end, char *text, size_t *tlen)
{
    const char *semi = (const char *)memchr(p, ';', (size_t)(end - p) < 12 ? (size_t)(end - p) : 12);
    if (!semi)
        return 0;
    const char *name = p + 1;
    size_t nlen = (size_t)(semi - name);
    if (nlen >= 2 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        const char *digits = name + (hex ? 2 : 1);
        if (digits == semi)
            return 0;
        unsigned long cp = 0;
        for (const char *d = digits; d < semi; d++) {
            int v = *d >= '0' && *d <= '9' ? *d - '0'
                  : hex && *d >= 'a' && *d <= 'f' ? *d - 'a' + 10
                  : hex && *d >= 'A' && *d <= 'F' ? *d - 'A' + 10 : -1;
            if (v < 0)
                return 0;
            cp = cp * (hex ? 16 : 10) + (unsigned long)v;
            if (cp > 0x10FFFF)
                return 0;
        }
        if (cp == '\t' || cp == '\n' || cp == '\r')
            text[0] = ' ', *tlen = 1;  // white space, collapsed as any
        else if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
            text[0] = '?', *tlen = 1;  // a control character
        else
            *tlen = utf8put(cp, text);
        return *tlen ? (size_t)(semi - p) + 1 : 0;
    }
    for (const auto &e : ENTITIES)
        if (strlen(e.name) == nlen && strncmp(name, e.name, nlen) == 0) {
            *tlen = strlen(e.text);
            memcpy(text, e.text, *tlen);
            return (size_t)(semi - p) + 1;
        }
    return 0;
}

void attribution_clean(const char *in, size_t len, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (!in)
        return;
    size_t o = 0;
    bool space = false;  // a space is owed before the next character
    const char *p = in, *end = in + len;
    while (p < end) {
        char text[8];
        size_t tlen = 0;
        if (*p == '<') {
            // A tag goes, as far as its '>' (or the end); a line break or a block stood
            // between words.
            const char *gt = (const char *)memchr(p, '>', (size_t)(end - p));
            const char *q = p + 1 < end && p[1] == '/' ? p + 2 : p + 1;
            size_t n = 0;
            while (q + n < end && ((q[n] >= 'a' && q[n] <= 'z') || (q[n] >= 'A' && q[n] <= 'Z')))
                n++;
            for (const char *b : BREAKS)
                if (strlen(b) == n && strncasecmp(q, b, n) == 0)
                    space = o > 0;
            p = gt ? gt + 1 : end;
            continue;
        }
        size_t took = *p == '&' ? entity(p, end, text, &tlen) : 0;
        if (took == 0) {
            size_t n = utf8len((const unsigned char *)p, (const unsigned char *)end);
            if (n == 0 || (n == 1 && ((unsigned char)*p < 0x20 || *p == 0x7f) && *p != '\t' &&
                           *p != '\n' && *p != '\r'))
                text[0] = '?', tlen = 1, took = 1;  // no character, or a control one
            else if (n == 2 && (unsigned char)p[0] == 0xC2 && (unsigned char)p[1] < 0xA0)
                text[0] = '?', tlen = 1, took = 2;  // C1 control characters
            else
                memcpy(text, p, n), tlen = n, took = n;
        }
        p += took;
        if (tlen == 1 && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')) {
            space = o > 0;
            continue;
        }
        // Whole characters only, and the owed space with them.
        size_t need = tlen + (space ? 1 : 0);
        if (o + need >= size)
            break;
        if (space)
            out[o++] = ' ';
        space = false;
        memcpy(out + o, text, tlen);
        o += tlen;
    }
    out[o] = '\0';
}
