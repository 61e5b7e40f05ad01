// The rasteriser's parts, shared by its three files (raster.cpp the record and its path,
// rastercells.cpp the cells, their sweep and the pen, stroke.cpp the outlines of strokes):
// the Raster record and the steps between them. Only those three files include it.
#pragma once
#include <cstdint>

struct RasterTarget;

// ---- limits ------------------------------------------------------------------------
enum { MAX_POINTS = 1 << 17 };  // points of one path; further ones are cut, points
enum { MAX_SIDE = 8192 };       // target columns and rows drawn into, pixels
enum { MAX_WIDE = 1 << 17 };    // widest stroke, 1/256 px (512 px)
enum { MIN_PERIOD = 64 };       // shortest dash pattern drawn as dashes, 1/256 px
enum { MAX_DASHES = 1 << 16 };  // dashes of one stroke; further ones are cut, dashes

struct RPoint {
    int32_t x, y;
};

struct RSub {
    int start;   // index of its first point in pts
    int closed;  // 1 when raster_close closed it
};

// A growable array of points (all zero: empty); a failed growth leaves it as it was.
struct RPoints {
    RPoint *p;
    int n, cap;
};

// The cells and their marks; the hot loops take a copy, which no pixel store can touch.
struct Grid {
    int32_t *acc;      // the cell sums, rows of accw
    int accw, acch;    // their columns and rows
    uint32_t *marks;   // the marks, rows of nw words
    int nw;            // words of marks per row
    uint32_t *rowsum;  // per row a bit for each group of words holding a mark
    int gshift;        // words in a group: 1 << gshift
    int h;             // rows of the target being drawn
};

struct Raster {
    RPoints pts;         // the path's points, raster coordinates
    RSub *subs;          // its sub-paths in order
    int nsubs, capsubs;  // sub-paths, slots
    int reopen;          // 1 when the last sub-path was closed: the next line starts anew
    int cut;             // 1 when the path outgrew its memory: the rest of it is dropped

    // The cells of the target being drawn: per row, w + 2 sums of (cover << 9) - area
    // for a cell and area for the one after it, whose running sum is the coverage; a bit
    // per cell marks those holding one, so that the sweep visits only them.
    Grid g;           // the cells and their marks
    int ylo, yhi;     // first and last row that may hold a mark
    int32_t W, H;     // the target's size, raster units

    // Scratch of the stroker, reused from stroke to stroke.
    RPoints seq;    // one sub-path in the order it is stroked
    RPoints piece;  // one clipped piece of it
    RPoints on;     // one dash of a piece
    RPoints nrm;    // offsets of a piece's segments, half the width long
    int32_t hw;     // half the stroke's width, raster units
    int64_t gentle; // the least product of two offsets at a join drawn without an arc
    int dashes;     // dashes drawn in this stroke

    // The pen of an outline: the first point of its contour and the last.
    int32_t penx0, peny0, penx, peny;
    int pendown;
};

// Appends (x, y) to a; returns 0 when a is full or there is no memory (nothing added).
int points_push(RPoints &a, int32_t x, int32_t y);
// Empties r's path.
void path_empty(Raster *r);

// Makes the cells ready for target t; returns 0 when t is empty or there is no memory.
int cells_target(Raster *r, const RasterTarget &t);
// Every sub-path of r's path, each closed, into the cells (clipped to the target).
void cells_path(Raster *r);
// Every cell into t's pixels in colour at opacity alpha (0..255), by the even-odd rule
// when evenodd, else non-zero; empties the cells.
void cells_sweep(Raster *r, const RasterTarget &t, uint16_t colour, int alpha, int evenodd);
// a * b / c without overflow for |a| < 2^32 and |b| <= |c|, c != 0 (see rastercells.cpp).
int64_t cells_muldiv(int64_t a, int64_t b, int64_t c);

// The pen of an outline: starts a contour (closing the last), draws to a point, closes.
void pen_move(Raster *r, int32_t x, int32_t y);
void pen_line(Raster *r, int32_t x, int32_t y);
void pen_close(Raster *r);
