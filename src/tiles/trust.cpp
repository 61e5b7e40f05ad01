// The choice of certificates for HTTPS: the packaged bundle or the system's store.
// trust_init() writes it at start-up; fetch.cpp reads it for each transfer handle.
#include "tiles/trust.h"

#include <sys/stat.h>
#include <unistd.h>

const char *const TRUST_BUNDLE = "data/ca-certificates.crt";

static int bundled;  // 1 when TRUST_BUNDLE was a readable file at start-up

void trust_init()
{
    struct stat st;
    bundled = stat(TRUST_BUNDLE, &st) == 0 && S_ISREG(st.st_mode) && access(TRUST_BUNDLE, R_OK) == 0;
}

const char *trust_bundle() { return bundled ? TRUST_BUNDLE : nullptr; }
