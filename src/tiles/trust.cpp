// The choice of certificates for HTTPS: the packaged bundle or the system's store.
// trust_init() writes it at start-up; trust_apply() hands it to each transfer handle.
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

void trust_apply(CURL *easy)
{
    if (!easy)
        return;
    // HTTP and HTTPS only: no URL from urls.txt, services.txt or a redirect reaches a
    // file, a device or another protocol through the transfer library.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!bundled)
        return;
    // The bundle alone: an old store the device may have under /etc/ssl is not mixed in.
    curl_easy_setopt(easy, CURLOPT_CAINFO, TRUST_BUNDLE);
    curl_easy_setopt(easy, CURLOPT_CAPATH, (const char *)nullptr);
}
