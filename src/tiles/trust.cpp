// The choice of certificates for HTTPS: the packaged bundle or the system's store.
// trust_init() writes it at start-up; trust_apply() hands it to each transfer handle.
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

void trust_apply(CURL *easy)
{
    if (!easy || !bundled)
        return;
    // The bundle alone: an old store the device may have under /etc/ssl is not mixed in.
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, (const char *)nullptr);
}
