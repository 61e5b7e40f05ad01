// The tile body check before decoding: PNG's IHDR, a walk over a JPEG's markers that
// reads its frame header, counts its scans and finds its end, and a WebP's first chunk.
// No state.
#include "tiles/imagecheck.h"

#include <cstdint>
#include <cstring>

// ---- constants ---------------------------------------------------------------------
static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
static const size_t PNG_HEAD = 8 + 8 + 13;  // signature, IHDR's length and type, its data, bytes
// JPEG marker codes (the byte after 0xFF).
enum { WEBP_ANIMATED = 0x02 };  // the animation flag of a VP8X chunk
enum { M_SOI = 0xd8, M_EOI = 0xd9, M_SOS = 0xda, M_RST0 = 0xd0, M_RST7 = 0xd7, M_TEM = 0x01 };

static uint32_t be32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static unsigned be16(const unsigned char *p) { return (unsigned)p[0] << 8 | p[1]; }

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

static uint32_t le24(const unsigned char *p) { return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }

static bool sidefits(uint32_t w, uint32_t h)
{
    return w >= 1 && h >= 1 && w <= IMAGE_SIDE_MAX && h <= IMAGE_SIDE_MAX;
}

static const char *checkpng(const unsigned char *b, size_t n)
{
    if (n < PNG_HEAD || be32(b + 8) != 13 || memcmp(b + 12, "IHDR", 4) != 0)
        return "no PNG header";
    return sidefits(be32(b + 16), be32(b + 20)) ? nullptr : "too large";
}

// The start-of-frame markers: baseline, extended, progressive and lossless, Huffman or
// arithmetic coded (0xC4 DHT, 0xC8 JPG and 0xCC DAC are not frames).
static bool frame(unsigned m)
{
    return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

// Past the entropy-coded data of a scan that starts at i: at the 0xFF of the next marker
// that is neither a stuffed zero nor a restart, or at n.
static size_t skipscan(const unsigned char *b, size_t n, size_t i)
{
    for (; i + 1 < n; i++) {
        if (b[i] != 0xff)
            continue;
        unsigned next = b[i + 1];
        if (next != 0 && next != 0xff && !(next >= M_RST0 && next <= M_RST7))
            return i;
    }
    return n;
}

static const char *checkjpeg(const unsigned char *b, size_t n)
{
    int frames = 0, scans = 0;
    size_t i = 2;  // past SOI
    while (i < n) {
        if (b[i] != 0xff)
            return "damaged";
        while (i < n && b[i] == 0xff)  // fill bytes
            i++;
        if (i >= n)
            break;
        unsigned m = b[i++];
        if (m == M_EOI)
            return frames == 1 && scans > 0 ? nullptr : "damaged";
        if (m == M_SOI || m == 0)
            return "damaged";
        if (m == M_TEM || (m >= M_RST0 && m <= M_RST7))
            continue;
        if (i + 2 > n)
            break;
        size_t len = be16(b + i);
        if (len < 2 || i + len > n)
            break;
        if (frame(m)) {
            // length, precision, height, width
            if (len < 7 || ++frames > 1)
                return "damaged";
            if (!sidefits(be16(b + i + 5), be16(b + i + 3)))
                return "too large";
        }
        i += len;
        if (m == M_SOS) {
            if (frames == 0)
                return "damaged";
            if (++scans > IMAGE_SCANS_MAX)
                return "too many scans";
            i = skipscan(b, n, i);
        }
    }
    return "cut";  // the bytes end before the end marker
}

// A WebP file: "RIFF", its size, "WEBP", then its first chunk, whose header gives the
// size: a lossy frame ("VP8 "), a lossless one ("VP8L") or the extended header ("VP8X",
// whose animation flag is refused: a tile is one picture).
static const char *checkwebp(const unsigned char *b, size_t n)
{
    if (n < 20 || (uint64_t)le32(b + 4) + 8 > n)
        return "cut";
    const unsigned char *chunk = b + 12, *data = b + 20;
    uint32_t w = 0, h = 0;
    if (memcmp(chunk, "VP8 ", 4) == 0) {
        if (n < 30 || data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a)
            return "damaged";
        w = (data[6] | (unsigned)data[7] << 8) & 0x3fff;
        h = (data[8] | (unsigned)data[9] << 8) & 0x3fff;
    } else if (memcmp(chunk, "VP8L", 4) == 0) {
        if (n < 25 || data[0] != 0x2f)
            return "damaged";
        uint32_t bits = le32(data + 1);
        w = (bits & 0x3fff) + 1;
        h = (bits >> 14 & 0x3fff) + 1;
    } else if (memcmp(chunk, "VP8X", 4) == 0) {
        if (n < 30)
            return "damaged";
        if (data[0] & WEBP_ANIMATED)
            return "animated";
        w = le24(data + 4) + 1;
        h = le24(data + 7) + 1;
    } else {
        return "damaged";
    }
    return sidefits(w, h) ? nullptr : "too large";
}

const char *image_check(const unsigned char *bytes, size_t n)
{
    if (!bytes)
        return "empty";
    if (n >= sizeof PNG_SIGNATURE && memcmp(bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0)
        return checkpng(bytes, n);
    if (n >= 2 && bytes[0] == 0xff && bytes[1] == M_SOI)
        return checkjpeg(bytes, n);
    if (n >= 12 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "WEBP", 4) == 0)
        return checkwebp(bytes, n);
    return "neither PNG, JPEG nor WebP";
}
