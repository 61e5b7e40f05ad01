// STUB: replaced by the address search and directions.
#include "geo/search.h"
const int geozoom[GEOZOOMS] = {16, 12, 10, 9, 7, 5, 3, 2, 1};
char geocode_url[SERVICE_SIZE];
char directions_url[SERVICE_SIZE];
char geocode_key[SERVICE_SIZE];
int services_load(const char *) { return -1; }
int geoparse(const char *, size_t, int *, int *, float *, float *) { return 0; }
void geocode() {}
void directions() {}
