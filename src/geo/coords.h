// Spherical Mercator conversions between degrees and tile units at a zoom level.
// Pure functions; the single/double precision of each step is part of the result.
#pragma once

// Latitude/longitude in degrees to tile coordinates at zoom z. Never yields inf or NaN:
// degrees that are not finite count as 0, results beyond a float become +-FLT_MAX.
void latlon2xy(float lat, float lon, float *x_out, float *y_out, int z);

// Tile coordinates at zoom z to latitude/longitude in degrees.
void xy2latlon(float x, float y, float *lat_out, float *lon_out, int z);
