// Where the program's files live. A writable program directory holds everything, as it
// always has. A read-only one (a squashfs image, a system folder) keeps the state files,
// cache/ and kml/ in the user's folder $HOME/.orvista/ instead, and the program's own
// files (urls.txt, services.txt, the pictures, the font, world.mbtiles, the CA bundle)
// are read from the user's folder when it holds its own copy, else from the program's
// directory. paths_init() alone writes the choice; every room that opens a program file
// reads it through resource().
#pragma once
#include <string>

// Decides where the files live, once, at start, with the program's directory as the
// working directory: when it cannot be written, makes $HOME/.orvista/ (and data/ inside)
// and changes into it. Returns 0, or -1 when no place for the state could be had: one
// line on standard error says why and the run goes on in the program's directory (the
// working directory is never changed then) with nothing saved.
int paths_init();

// False when paths_init() found no place for the state: the run then saves nothing.
bool paths_saving();

// paths_init()'s decision from its facts: the program's directory progdir (absolute),
// whether it can be written, and the user's home (NULL or "" when unset).
int paths_setup(const std::string &progdir, bool writable, const char *home);

// The path to open the program's file rel (relative, as "data/logo.png") at: rel itself
// when the working directory holds it or is the program's directory, else the program's
// copy.
std::string resource(const char *rel);

// A path named in the file `from`: relative ones are taken from from's directory. With
// pattern, the directory's '%' are doubled so the result stays a printf pattern.
std::string beside(const char *from, const char *path, bool pattern = false);
