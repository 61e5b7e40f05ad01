// Spherical Mercator conversions between degrees and tile units at a zoom level.
// Pure functions; the single/double precision of each step is part of the result.
#pragma once

// Latitude/longitude in degrees to tile coordinates at zoom z. Never yields inf or NaN:
// degrees that are not finite count as 0, results beyond a float become +-FLT_MAX.
void latlon2xy(float lat, float lon, float *x_out, float *y_out, int z);

// Tile coordinates at zoom z to latitude/longitude in degrees.
void xy2latlon(float x, float y, float *lat_out, float *lon_out, int z);

// Great-circle (haversine, mean Earth radius) distance between two points in degrees,
// metres.
double greatcircle(double lat1, double lon1, double lat2, double lon2);

// A distance for the screen in buf: "850 m", "1.25 km", "12.5 km", or with miles
// "900 ft", "1.25 mi", "12.5 mi"; "-" for a value that is no number.
void distancetext(char *buf, unsigned long size, double metres, bool miles);
