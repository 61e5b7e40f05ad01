// Shared set-up of the fuzz targets: scratch directory, dummy video, file helpers.
// Owned by the fuzz targets alone.
#include "common.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/init.h"
#include "core/screen.h"
#include "tiles/key.h"

// ---- scratch state -----------------------------------------------------------------
static char rundir_path[4096];  // the scratch directory, "" until made

// Exit handler: it steps out to / first, so the process is not sitting in the directory it
// deletes, and does nothing while no path has been set.
static void removerundir()
{
    if (!rundir_path[0] || chdir("/") != 0)
        return;
    char cmd[4200];
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", rundir_path);
    if (system(cmd) != 0)
        fprintf(stderr, "could not remove %s\n", rundir_path);
}

// Copies a file byte for byte; false when either side cannot be opened or written.
static bool copyfile(const char *from, const char *to)
{
    FILE *in = fopen(from, "rb");
    if (!in)
        return false;
    FILE *out = fopen(to, "wb");
    bool ok = out != nullptr;
    char buf[8192];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0)
        ok = fwrite(buf, 1, n, out) == n;
    fclose(in);
    // The close flushes the last buffered bytes, so its failure fails the copy too; it stands
    // before ok so that it runs even after a failed write.
    if (out)
        ok = fclose(out) == 0 && ok;
    return ok;
}

void fuzz_fail(const char *what)
{
    fprintf(stderr, "fuzz expectation broken: %s\n", what);
    // abort skips the atexit handlers, so the scratch directory stays on disk after a failure.
    abort();
}

void fuzz_rundir()
{
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp then fills in the X's in place, leaving the real
    // name for removerundir.
    snprintf(rundir_path, sizeof rundir_path, "%s/orvista-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(rundir_path) || chdir(rundir_path) != 0)
        fuzz_fail("no scratch directory");
    mkdir("data", 0755);
    mkdir("cache", 0755);
    mkdir("kml", 0755);
    atexit(removerundir);
}

// Needs fuzz_rundir first, because the marker is copied to a path relative to the run directory.
void fuzz_video()
{
    if (video_screen)
        return;
    // The 1 overrides a driver already set in the environment; SDL reads these at start-up, so
    // they precede SDL_Init.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || init_video() != 0)
        fuzz_fail("no dummy video surface");
    media_na = IMG_Load(ORVISTA_SOURCE_DIR "/data/na.png");
    if (!media_na)
        fuzz_fail("project images missing");
    // The default marker is loaded by kml_load itself, from the run directory.
    if (!copyfile(ORVISTA_SOURCE_DIR "/data/marker.png", "data/marker.png"))
        fuzz_fail("no default marker");
}

void fuzz_writefile(const char *path, const void *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    // With size 0 data is never touched, so it may be null, and an empty file results.
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
        fuzz_fail("cannot write a scratch file");
}

void fuzz_urlsfor(int view, const char *word)
{
    std::string urls;
    for (int v = 0; v < VIEWS; v++)
        if (v != NOVIEW)
            urls += v == view ? std::string(word) + "\n" : "x\n";
    fuzz_writefile("urls.txt", urls.data(), urls.size());
}

long fuzz_filesize(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

std::string fuzz_stderr(const std::function<void()> &run)
{
    // Text still buffered goes to the real standard error before descriptor 2 is switched.
    fflush(stderr);
    int keep = dup(2);
    FILE *err = tmpfile();
    if (keep < 0 || !err)
        fuzz_fail("no place for standard error");
    dup2(fileno(err), 2);
    run();
    // Pushes out what run left buffered while descriptor 2 still leads to the temporary file.
    fflush(stderr);
    dup2(keep, 2);
    close(keep);
    std::string text;
    // The duplicated descriptor shares its offset with err, which the writes left at the end.
    rewind(err);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, err)) > 0)
        text.append(buf, n);
    fclose(err);
    return text;
}
