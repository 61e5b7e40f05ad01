// Following a loaded line (a GPX track or route, a KML line): its own copy of the line's
// points in fixed point with the distance along it, a static tree of boxes over its
// segments built once when it is chosen, and the progress of the newest fix along it.
// follow.cpp alone writes the index and follow_state.
#pragma once
#include <cstddef>
#include <cstdint>

struct placemark;

// The progress of the last fix along the followed line.
struct FollowState {
    bool on;           // a line is followed
    char name[48];     // its name, or "Line N"
    bool known;        // a fix has been placed on it since it was chosen
    double done;       // metres along the line to the nearest point
    double left;       // metres from there to its end
    double off;        // metres from the fix to the nearest point
    bool alert;        // off is more than the alert distance
    char line[96];     // "Done 1.20 km  Left 3.40 km  Off 12 m", made once a fix, not a frame
};
extern FollowState follow_state;  // written by follow.cpp alone

// The nearest point of the line to a query, in the index's units.
struct FollowHit {
    uint32_t segment;   // index of the segment's first point
    int64_t distance;   // fixed-point units from the query
    double along;       // metres from the line's start
};

// Builds the index of count points (x, y pairs in zoom-16 tile units, as the GPX reader
// keeps them) and follows it under name. Returns 0, or -1 with fewer than 2 points or
// without memory (nothing is followed then).
int follow_points(const float *points, size_t count, const char *name);

// Follows an overlay node: a line of a GPX or KML file (KML_TRACK). Returns 0, or -1
// when the node holds no line of 2 points or more.
int follow_node(const placemark *node);

// Stops following and frees the index.
void follow_clear();

// The nearest point of the followed line to (x, y), zoom-16 tile units; found by walking
// the tree nearer box first, so a query visits a few of its boxes. Returns 0, or -1 when
// nothing is followed.
int follow_nearest(float x, float y, FollowHit *hit);

// Places the fix (degrees) on the line: done, left, off and the alert of follow_state,
// the alert raised beyond alert metres. Returns 1 when the alert was raised by this fix
// (it was not raised before), else 0.
int follow_update(double lat, double lon, double alert);

// The lines of kml_list that can be followed, newest first, at most max of them.
// Returns how many were put in out.
int follow_candidates(const placemark **out, int max);

// A node's line name for lists: its name, else "Line N" for its place n in the list.
void follow_nodename(const placemark *node, int n, char *buf, size_t size);

// One step of the main loop: a new 2D or 3D fix of gpsd is placed on the followed line
// against the alert distance of the trail settings; an alert raised beeps.
void follow_step();
