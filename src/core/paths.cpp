// Where the program's files live: the program's directory, or the user's folder with the
// program's directory behind it. paths_init() alone writes progdir.
#include "core/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// ---- module state ------------------------------------------------------------------
static std::string progdir;  // the program's directory when the state lives elsewhere, else ""

static const char USER_FOLDER[] = ".orvista";  // under $HOME

// mkdir that counts an existing directory as made.
static int makedir(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return 0;
    return -1;
}

int paths_setup(const std::string &dir, bool writable, const char *home)
{
    progdir.clear();
    if (writable)
        return 0;
    std::string user;
    const char *problem = nullptr;
    if (!home || !*home)
        problem = "HOME is not set";
    else {
        user = std::string(home) + "/" + USER_FOLDER;
        if (makedir(user) != 0 || makedir(user + "/data") != 0 || chdir(user.c_str()) != 0 ||
            access(".", W_OK) != 0 || access("data", W_OK) != 0)
            problem = strerror(errno);
    }
    if (problem) {
        if (user.empty())
            fprintf(stderr, "%s: read-only and %s: settings, favorites and tiles are not saved\n",
                    dir.c_str(), problem);
        else
            fprintf(stderr, "%s: read-only and %s: %s: settings, favorites and tiles are not saved\n",
                    dir.c_str(), user.c_str(), problem);
        return -1;
    }
    progdir = dir;
    return 0;
}

// The program's directory can be written when a file can be made in it and in its data/.
static bool writable(const char *dir)
{
    if (access(dir, W_OK) != 0)
        return false;
    struct stat st;
    std::string data = std::string(dir) + "/data";
    return stat(data.c_str(), &st) != 0 || access(data.c_str(), W_OK) == 0;
}

int paths_init()
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return paths_setup(".", writable("."), getenv("HOME"));
    return paths_setup(cwd, writable(cwd), getenv("HOME"));
}

std::string resource(const char *rel)
{
    if (progdir.empty() || rel[0] == '/' || access(rel, F_OK) == 0)
        return rel;
    return progdir + "/" + rel;
}

std::string beside(const char *from, const char *path, bool pattern)
{
    const char *slash = strrchr(from, '/');
    if (path[0] == '/' || !slash)
        return path;
    std::string out;
    for (const char *p = from; p < slash; p++) {
        out += *p;
        if (pattern && *p == '%')
            out += '%';
    }
    return out + "/" + path;
}
