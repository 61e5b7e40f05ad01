// The bounds-checked protobuf reader of the vector tile decoder (tiles/mvt.cpp): a window
// of bytes read front to back, every read checked against its end, and the 32-bit varint
// reader of the geometry and the tags. Inline, for the decoder's loops; no state.
#pragma once
#include <cstdint>

// The protobuf wire types the format uses; 3 and 4 (groups) never appear in a tile.
enum { PBF_VARINT = 0, PBF_FIXED64 = 1, PBF_BYTES = 2, PBF_FIXED32 = 5 };

// A window of bytes read front to back; every read checks the end first.
struct PbfReader {
    const unsigned char *p, *end;
    const char *why;  // the first failure, or NULL

    bool fail(const char *reason)
    {
        if (!why)
            why = reason;
        p = end;
        return false;
    }
    bool more() const { return !why && p < end; }

    bool varint(uint64_t &v)
    {
        if (p < end && *p < 0x80) {  // most varints of a tile are one byte
            v = *p++;
            return true;
        }
        // In two 32-bit words, which is what the console has (feature ids of OSM objects
        // take five bytes): bits 0..27 from the first four bytes, 28..31 and up from the rest.
        uint32_t low = 0, high = 0;
        for (int i = 0; i < 10; i++) {
            if (end - p <= i)
                return fail("bad varint");
            uint32_t b = p[i];
            if (i < 4) {
                low |= (b & 0x7F) << (7 * i);
            } else if (i == 4) {
                low |= b << 28;
                high = (b & 0x7F) >> 4;
            } else {
                if (i == 9 && b > 1)
                    return fail("bad varint");
                high |= (b & 0x7F) << (7 * i - 32);
            }
            if (b < 0x80) {
                p += i + 1;
                v = (uint64_t)high << 32 | low;
                return true;
            }
        }
        p += 10;
        return fail("bad varint");
    }
    bool varint32(uint32_t &v)
    {
        uint64_t w;
        if (!varint(w))
            return false;
        if (w > 0xFFFFFFFFu)
            return fail("value past 32 bits");
        v = (uint32_t)w;
        return true;
    }
    bool fixed(int size, uint64_t &v)
    {
        if (end - p < size)
            return fail("field past its end");
        v = 0;
        for (int i = size - 1; i >= 0; i--)  // little-endian on every host
            v = v << 8 | p[i];
        p += size;
        return true;
    }
    // The next field's number and wire type; false at the end or on a bad key.
    bool key(uint32_t &field, int &wire)
    {
        uint64_t k;
        if (!more() || !varint(k))
            return false;
        field = (uint32_t)(k >> 3);
        wire = (int)(k & 7);
        if (k >> 32 || field == 0)
            return fail("bad field number");
        return true;
    }
    // A length-delimited field's bytes, as a reader of their own.
    bool bytes(PbfReader &sub)
    {
        uint64_t n;
        if (!varint(n))
            return false;
        if (n > (uint64_t)(end - p))
            return fail("field past its end");
        sub = PbfReader{p, p + n, nullptr};
        p += n;
        return true;
    }
    bool skip(int wire)
    {
        uint64_t v;
        PbfReader sub;
        switch (wire) {
        case PBF_VARINT: return varint(v);
        case PBF_FIXED64: return fixed(8, v);
        case PBF_BYTES: return bytes(sub);
        case PBF_FIXED32: return fixed(4, v);
        default: return fail("bad wire type");
        }
    }
    // A nested reader's failure becomes this one's.
    bool take(const PbfReader &sub) { return sub.why ? fail(sub.why) : true; }
};

// A varint of at most 32 bits at p, before end: 0, or -1 when it is cut short, -2 when it
// holds more than 32 bits. The geometry's and the tags' reader, kept to 32-bit words.
inline int pbf_varint32(const unsigned char *&p, const unsigned char *end, uint32_t &v)
{
    if (p < end && *p < 0x80) {
        v = *p++;
        return 0;
    }
    if (end - p >= 2 && p[1] < 0x80) {  // most deltas of a dense tile's lines: two bytes
        v = (uint32_t)(p[0] & 0x7F) | (uint32_t)p[1] << 7;
        p += 2;
        return 0;
    }
    uint32_t r = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (p >= end)
            return -1;
        unsigned char b = *p++;
        if (shift == 28 && b > 0x0F)
            return -2;
        r |= (uint32_t)(b & 0x7F) << shift;
        if (b < 0x80) {
            v = r;
            return 0;
        }
    }
    return -2;
}
