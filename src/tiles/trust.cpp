// The choice of certificates for HTTPS: the packaged bundle or the system's store.
// trust_init() writes it at start-up; session.cpp reads it for each transfer handle.
#include "tiles/trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/paths.h"

const char *const TRUST_BUNDLE = "data/ca-certificates.crt";

static int bundled;         // 1 when TRUST_BUNDLE was a readable file at start-up
static std::string bundle;  // where it was found, path

void trust_init()
{
    struct stat st;
    bundle = resource(TRUST_BUNDLE);
    const char *at = bundle.c_str();
    bundled = stat(at, &st) == 0 && S_ISREG(st.st_mode) && access(at, R_OK) == 0;
}

const char *trust_bundle() { return bundled ? bundle.c_str() : nullptr; }
