// Safe reading of outside files: non-blocking opens of regular files only, reads bounded
// by the size at open; and the durable replacing of a file. No state; every reader of a
// file from outside and every whole-file save comes here.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// Loops because one read() may deliver less than asked; file_read and the stream's boundedread
// both pass it a count already cut to the size file_open reported.
size_t readfull(int fd, void *buf, size_t n)
{
    size_t have = 0;
    while (have < n) {
        ssize_t got = read(fd, (char *)buf + have, n - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += (size_t)got;
    }
    return have;
}

int file_open(const char *path, size_t *size)
{
    // The file's type is known only after this open, so the open itself must not wait.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    // Checks the open descriptor, not the path, so the file tested is the one later read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fprintf(stderr, "%s: not a regular file, not read\n", path);
        // Set last, since close() and fprintf() may change errno.
        errno = EINVAL;
        return -1;
    }
    *size = (size_t)st.st_size;
    return fd;
}

long file_read(const char *path, void *buf, size_t max)
{
    size_t size;
    int fd = file_open(path, &size);
    if (fd < 0)
        return -1;
    size_t got = readfull(fd, buf, size < max ? size : max);
    close(fd);
    return (long)got;
}

FILE *file_create(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "wb");
    // A failed fdopen() leaves the descriptor with the caller.
    if (!f)
        close(fd);
    return f;
}

// The stream's file and the bytes of it still to be read.
struct Bounded {
    int fd;
    size_t left;
};

static ssize_t boundedread(void *cookie, char *buf, size_t n)
{
    Bounded *b = (Bounded *)cookie;
    // With 10000 bytes left and requests of 4096, this yields 4096, 4096, 1808, then 0, which
    // stdio takes as the end.
    size_t got = readfull(b->fd, buf, n < b->left ? n : b->left);
    b->left -= got;
    return (ssize_t)got;
}

static int boundedclose(void *cookie)
{
    Bounded *b = (Bounded *)cookie;
    int rc = close(b->fd);
    free(b);
    return rc;
}

FILE *file_stream(const char *path, size_t *sizeout)
{
    size_t size;
    int fd = file_open(path, &size);
    if (fd >= 0 && sizeout)
        *sizeout = size;
    if (fd < 0)
        return nullptr;
    Bounded *b = (Bounded *)malloc(sizeof *b);
    FILE *f = nullptr;
    if (b) {
        *b = Bounded{fd, size};
        // Without a seek function the stream can only be read forwards.
        cookie_io_functions_t io = {boundedread, nullptr, nullptr, boundedclose};
        f = fopencookie(b, "r", io);
    }
    // No stream means boundedclose will never run, so both are released here; free() accepts the
    // null of a failed malloc().
    if (!f) {
        free(b);
        close(fd);
    }
    return f;
}

bool file_regular(const char *path)
{
    size_t size;
    int fd = file_open(path, &size);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

int file_syncdir(const char *path)
{
    const char *slash = strrchr(path, '/');
    std::string dir = slash ? std::string(path, slash == path ? 1 : (size_t)(slash - path)) : ".";
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A file system that cannot sync a directory (EINVAL) keeps its entries as well as
    // it can; that is no failure of the save.
    int rc = fsync(fd) == 0 || errno == EINVAL ? 0 : -1;
    int saved = errno;
    close(fd);
    errno = saved;
    return rc;
}

// Writes all n bytes to fd, again after an interrupted or short write. True when written.
static bool writefull(int fd, const void *buf, size_t n)
{
    for (size_t done = 0; done < n;) {
        ssize_t put = write(fd, (const char *)buf + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += (size_t)put;
    }
    return true;
}

int file_replace(const char *path, const void *data, size_t size)
{
    char tmp[256];
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0)
        return -1;
    // The new bytes are on the card before the name points at them, and the name before
    // the save counts as done. The file is synced again once renamed: on FAT its size
    // and first cluster sit in the directory entry, which for the new name is written
    // with the file, not with the folder.
    int err = 0;
    if (!writefull(fd, data, size) || fsync(fd) != 0 || rename(tmp, path) != 0)
        err = errno;
    else if (fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    if (err) {
        unlink(tmp);
        errno = err;
        return -1;
    }
    return file_syncdir(path);
}
