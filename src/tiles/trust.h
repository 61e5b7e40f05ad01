// The certificates HTTPS transfers verify their peers against: the bundle the handheld
// package carries (data/ca-certificates.crt) when it is there, else the system's store.
// trust_init() alone writes the choice; session.cpp hands it to every transfer handle.
#pragma once

extern const char *const TRUST_BUNDLE;  // "data/ca-certificates.crt", from the run directory

// Looks once whether TRUST_BUNDLE is there (a readable regular file) and remembers it for
// every handle made from now on. Never fails: without the file the system's store is used.
void trust_init();

// TRUST_BUNDLE when trust_init() found it, else NULL (the system's store).
const char *trust_bundle();
