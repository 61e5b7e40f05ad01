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
static bool saving = true;   // false once paths_setup found no place for the state

static const char USER_FOLDER[] = ".orvista";  // under $HOME

// mkdir that counts an existing directory as made (not a file of that name).
static int makedir(const std::string &path)
{
    struct stat st;
    if (mkdir(path.c_str(), 0755) == 0)
        return 0;
    if (errno != EEXIST)
        return -1;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    errno = ENOTDIR;
    return -1;
}

int paths_setup(const std::string &dir, bool writable, const char *home)
{
    progdir.clear();
    saving = true;
    if (writable)
        return 0;
    std::string user;
    const char *problem = nullptr;
    if (!home || !*home)
        problem = "HOME is not set";
    else {
        user = std::string(home) + "/" + USER_FOLDER;
        // Every check is made before the change of directory: a folder found wanting
        // leaves the run where it started.
        std::string data = user + "/data";
        if (makedir(user) != 0 || makedir(data) != 0 || access(user.c_str(), W_OK | X_OK) != 0 ||
            access(data.c_str(), W_OK | X_OK) != 0 || chdir(user.c_str()) != 0)
            problem = strerror(errno);
    }
    if (problem) {
        if (user.empty())
            fprintf(stderr, "%s: read-only and %s: settings, favorites and tiles are not saved\n",
                    dir.c_str(), problem);
        else
            fprintf(stderr, "%s: read-only and %s: %s: settings, favorites and tiles are not saved\n",
                    dir.c_str(), user.c_str(), problem);
        saving = false;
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

bool paths_saving()
{
    return saving;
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
