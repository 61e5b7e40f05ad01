// The certificates HTTPS transfers verify their peers against: the bundle the handheld
// package carries (data/ca-certificates.crt) when it is there, else the system's store.
// trust_init() alone writes the choice; every room that makes a transfer handle reads it.
#pragma once
#include <curl/curl.h>

extern const char *const TRUST_BUNDLE;  // "data/ca-certificates.crt", from the run directory

// Looks once whether TRUST_BUNDLE is there (a readable regular file) and remembers it for
// every handle made from now on. Never fails: without the file the system's store is used.
void trust_init();

// Keeps easy to HTTP and HTTPS (redirects too) and makes it verify its HTTPS peers
// against the bundle when trust_init() found it (and against nothing else), else leaves
// libcurl's own store. Peer and host name checks stay on either way. Does nothing when
// easy is NULL.
void trust_apply(CURL *easy);
