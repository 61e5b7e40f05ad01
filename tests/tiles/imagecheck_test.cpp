// The check of tile bodies before decoding, on headers and marker sequences made here.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"
#include "tiles/imagecheck.h"

namespace {

// Big-endian, as both PNG and JPEG store their numbers: 256 gives the bytes 01 00. Only the low 16
// bits survive, so 65536 would come out as 0.
std::string be16(unsigned v) { return std::string{(char)(v >> 8), (char)(v & 0xff)}; }

// A marker segment: 0xFF, the code, the length (counting itself) and the body.
std::string segment(unsigned code, const std::string &body)
{
    // The length counts its own two bytes but not the 0xFF and the code before it: a body of 65
    // bytes is announced as 67.
    return std::string{'\xff', (char)code} + be16((unsigned)body.size() + 2) + body;
}

// A frame header of one component, w x h.
std::string sof(unsigned code, unsigned w, unsigned h)
{
    // Height goes before width, the reverse of the parameters. The 8 is the sample precision in
    // bits. The last string needs its explicit size, since it ends in a zero byte.
    return segment(code, std::string(1, 8) + be16(h) + be16(w) + std::string("\x01\x01\x11\x00", 4));
}

// A scan header of one component and some entropy-coded bytes, with a stuffed 0xFF and a
// restart marker among them, as real scans have.
std::string scan()
{
    // The segment's length covers only the six header bytes. The coded bytes after it have no
    // length, so a reader has to search them for the next marker, passing over FF 00 and FF D3
    // without ending the scan.
    return segment(0xda, std::string("\x01\x01\x00\x00\x3f\x00", 6)) + std::string("\x12\xff\x00\x34\xff\xd3\x56", 7);
}

// These two markers stand alone, with no length or body, so they are not built by segment().
const std::string SOI("\xff\xd8", 2), EOI("\xff\xd9", 2);

std::string jpeg(unsigned w, unsigned h, int scans, bool end = true)
{
    std::string j = SOI + segment(0xe0, "JFIF\0\x01\x02") + segment(0xdb, std::string(65, '\x01')) +
                    sof(0xc2, w, h);
    // A table segment precedes each scan, so scans never directly follow one another and counting
    // them means walking over other segments too.
    for (int i = 0; i < scans; i++)
        j += segment(0xc4, std::string(17, '\0')) + scan();
    return end ? j + EOI : j;
}

std::string le(unsigned v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; i++)
        s += (char)(v >> (8 * i) & 0xff);
    return s;
}

// A WebP file of one chunk; riffextra adds to the size its RIFF header declares.
std::string webp(const std::string &fourcc, const std::string &data, int riffextra = 0)
{
    std::string chunk = fourcc + le((unsigned)data.size(), 4) + data;
    return "RIFF" + le((unsigned)(4 + chunk.size() + riffextra), 4) + "WEBP" + chunk;
}

// The first bytes of a lossy frame (key frame tag, start code, 14-bit sizes), of a
// lossless one (signature, sizes less one in 14 bits each) and of the extended header
// (flags, canvas sizes less one in 24 bits each).
std::string vp8(unsigned w, unsigned h) { return webp("VP8 ", std::string("\x10\x02\x00\x9d\x01\x2a", 6) + le(w, 2) + le(h, 2) + "data"); }
std::string vp8l(unsigned w, unsigned h) { return webp("VP8L", "\x2f" + le((w - 1) | (h - 1) << 14, 4) + "data"); }
std::string vp8x(unsigned flags, unsigned w, unsigned h)
{
    return webp("VP8X", std::string(1, (char)flags) + std::string(3, '\0') + le(w - 1, 3) + le(h - 1, 3));
}

}  // namespace

TEST(ImageCheck, HeadersScansAndEnds)
{
    const std::string pngmax = pngsolid(IMAGE_SIDE_MAX, IMAGE_SIDE_MAX, 1, 2, 3, -1, 0);  // header, no rows
    const char *const LARGE = "too large";
    struct {
        const char *what;
        std::string body;
        const char *reason;  // NULL: decoded
    } rows[] = {
        {"PNG at the largest size", pngmax, nullptr},
        {"PNG of 1 x 1", pngsolid(1, 1, 0, 0, 0), nullptr},
        {"PNG one pixel too wide", pngsolid(IMAGE_SIDE_MAX + 1, 1, 0, 0, 0, -1, 0), LARGE},
        {"PNG one pixel too tall", pngsolid(1, IMAGE_SIDE_MAX + 1, 0, 0, 0, -1, 0), LARGE},
        {"PNG of 16383 x 65535", pngsolid(16383, 65535, 0, 0, 0, -1, 0), LARGE},
        {"PNG of 2^31 x 1, a negative int", pngsolid(1, 1, 0, 0, 0).replace(16, 4, "\x80\0\0\0", 4), LARGE},
        {"PNG of width 0", pngsolid(0, 5, 0, 0, 0, -1, 0), LARGE},
        {"PNG cut inside its header", pngmax.substr(0, 28), "no PNG header"},
        {"PNG whose first chunk is not IHDR", pngmax.substr(0, 12) + "IDAT" + pngmax.substr(16), "no PNG header"},
        {"PNG signature only", pngmax.substr(0, 8), "no PNG header"},
        {"baseline JPEG", jpeg(256, 256, 1), nullptr},
        {"JPEG at the largest size, 100 scans", jpeg(IMAGE_SIDE_MAX, IMAGE_SIDE_MAX, IMAGE_SCANS_MAX), nullptr},
        {"JPEG of 101 scans", jpeg(256, 256, IMAGE_SCANS_MAX + 1), "too many scans"},
        {"JPEG of 8000 x 8000", jpeg(8000, 8000, 1), LARGE},
        {"JPEG one pixel too wide", jpeg(IMAGE_SIDE_MAX + 1, 1, 1), LARGE},
        {"JPEG of height 0 (set later by a DNL marker)", jpeg(256, 0, 1), LARGE},
        {"JPEG without its end marker", jpeg(256, 256, 3, false), "cut"},
        {"JPEG cut inside a segment", jpeg(256, 256, 1).substr(0, 30), "cut"},
        {"JPEG start marker only", SOI, "cut"},
        {"JPEG with no frame", SOI + scan() + EOI, "damaged"},
        {"JPEG with no scan", SOI + sof(0xc0, 8, 8) + EOI, "damaged"},
        {"JPEG with two frames", SOI + sof(0xc0, 8, 8) + sof(0xc0, 8, 8) + scan() + EOI, "damaged"},
        {"JPEG with a second start marker", SOI + sof(0xc0, 8, 8) + SOI + scan() + EOI, "damaged"},
        {"JPEG with a byte between segments", SOI + "x" + sof(0xc0, 8, 8) + scan() + EOI, "damaged"},
        {"JPEG with fill bytes and bytes after its end", SOI + "\xff\xff" + sof(0xc1, 8, 8) + scan() + EOI + "tail",
         nullptr},
        {"JPEG whose length says less than itself", SOI + std::string("\xff\xc0\x00\x01", 4) + EOI, "cut"},
        {"lossy WebP at the largest size", vp8(IMAGE_SIDE_MAX, IMAGE_SIDE_MAX), nullptr},
        {"lossy WebP one pixel too wide", vp8(IMAGE_SIDE_MAX + 1, 256), LARGE},
        {"lossy WebP without its start code", webp("VP8 ", std::string(10, '\0')), "damaged"},
        {"lossless WebP", vp8l(256, 256), nullptr},
        {"lossless WebP one pixel too tall", vp8l(256, IMAGE_SIDE_MAX + 1), LARGE},
        {"extended WebP with alpha", vp8x(0x10, 512, 512), nullptr},
        {"extended WebP of 16 million pixels a side", vp8x(0x10, 1 << 24, 1 << 24), LARGE},
        {"animated WebP", vp8x(0x12, 256, 256), "animated"},
        {"WebP whose RIFF size passes its bytes", webp("VP8L", "\x2f" + le(255 | 255 << 14, 4), 100), "cut"},
        {"WebP of an unknown chunk", webp("ABCD", std::string(10, '\0')), "damaged"},
        {"WebP header only", std::string("RIFF\4\0\0\0WEBP", 12), "cut"},
        {"HTML", "<html></html>", "neither PNG, JPEG nor WebP"},
        {"GIF", "GIF89a\x01\x00\x01\x00", "neither PNG, JPEG nor WebP"},
        {"nothing", "", "neither PNG, JPEG nor WebP"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const char *got = image_check((const unsigned char *)r.body.data(), r.body.size());
        if (!r.reason)
            EXPECT_EQ(got, nullptr) << got;
        else
            EXPECT_STREQ(got ? got : "(accepted)", r.reason);
    }
    EXPECT_NE(image_check(nullptr, 0), nullptr);
}
