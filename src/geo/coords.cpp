// STUB: replaced by the coordinate conversion.
#include "geo/coords.h"
void latlon2xy(float, float, float *x_out, float *y_out, int) { *x_out = *y_out = 0; }
void xy2latlon(float, float, float *lat_out, float *lon_out, int) { *lat_out = *lon_out = 0; }
