// The kinds of label a vector tile offers, shared by the style table (vstyle.h) that
// gives each label rule its kind and the drawing (vector.h) that offers them. Types only.
#pragma once
#include <cstdint>

// What a label names, most important first.
enum VectorLabelKind : uint8_t {
    VL_COUNTRY, VL_STATE, VL_CITY, VL_TOWN, VL_VILLAGE, VL_SUBURB, VL_WATER, VL_ROAD, VL_POI,
    VL_OTHER
};
