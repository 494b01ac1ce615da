// The real read-only mapping of any node, for commands that look at several
// cards, the check that a mapped node is still there, and the folder the
// driver's nodes live in.
#include "card.h"

#include "../text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file that can be no card node is, for the refusal.
const char *kind_of(mode_t m)
{
    if (S_ISFIFO(m))
        return "a FIFO";
    if (S_ISSOCK(m))
        return "a socket";
    if (S_ISBLK(m))
        return "a block device";
    return "not a device";
}

}  // namespace

int node_open(const char *path, int flags, char *err, size_t errsize)
{
    // O_NONBLOCK: a FIFO would otherwise wait in open for a peer that never
    // comes, and the type test below could not refuse it.
    int f = open(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) {
        int e = errno;
        snprintf(err, errsize, "open %s: %s", printable(path).c_str(), strerror(e));
        errno = e;
        return -1;
    }
    struct stat st;
    if (fstat(f, &st) != 0) {
        int e = errno;
        snprintf(err, errsize, "open %s: %s", printable(path).c_str(), strerror(e));
        close(f);
        errno = e;
        return -1;
    }
    if (S_ISCHR(st.st_mode) || S_ISREG(st.st_mode))
        return f;
    close(f);
    if (S_ISDIR(st.st_mode))
        snprintf(err, errsize, "open %s: %s", printable(path).c_str(), strerror(EISDIR));
    else
        snprintf(err, errsize, "open %s: %s, not a character device or a regular file",
                 printable(path).c_str(), kind_of(st.st_mode));
    errno = 0;  // refused by type, not by the system
    return -1;
}

void *map_node(const char *path, int *fd, char *err, size_t errsize)
{
    int f = node_open(path, O_RDONLY, err, errsize);
    if (f < 0)
        return nullptr;
    // A regular file shorter than the window would map, then raise SIGBUS on
    // the first access past its end.
    struct stat st;
    if (fstat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < off_t(BAR_MAP_SIZE)) {
        snprintf(err, errsize,
                 "mmap %s: file is %lld bytes, smaller than the %u-byte register window",
                 printable(path).c_str(), static_cast<long long>(st.st_size), BAR_MAP_SIZE);
        close(f);
        return nullptr;
    }
    void *base = mmap(nullptr, BAR_MAP_SIZE, PROT_READ, MAP_SHARED, f, 0);
    if (base == MAP_FAILED) {
        int e = errno;
        snprintf(err, errsize, "mmap %s: %s", printable(path).c_str(), strerror(e));
        close(f);
        return nullptr;
    }
    *fd = f;
    return base;
}

bool node_still_there(const char *path, int fd, char *err, size_t errsize)
{
    struct stat at, held;
    if (stat(path, &at) != 0 || fstat(fd, &held) != 0) {
        snprintf(err, errsize, "%s: gone", printable(path).c_str());
        return false;
    }
    if (at.st_dev != held.st_dev || at.st_ino != held.st_ino) {
        snprintf(err, errsize, "%s: replaced by another file", printable(path).c_str());
        return false;
    }
    if (S_ISREG(held.st_mode) && held.st_size < off_t(BAR_MAP_SIZE)) {
        snprintf(err, errsize, "%s: file cut to %lld bytes", printable(path).c_str(),
                 static_cast<long long>(held.st_size));
        return false;
    }
    return true;
}

const char *dev_dir() { return "/dev"; }
