// Atomic replacement of a metrics file: the text goes into a new hidden
// temporary file in the same folder, which is then renamed over the file, so
// a reader (the node exporter's textfile collector) sees the old file or the
// new one, never a part. The temporary name does not end in ".prom", so the
// collector never reads it.
//
// The temporary file is created through a descriptor of the folder, with
// O_CREAT|O_EXCL|O_NOFOLLOW, under a name that carries the process id: an
// entry already there under that name (a symlink planted by someone who may
// write the folder, a file left by a killed run) is never opened, followed
// or removed; another name is tried instead. Two writers of one FILE never
// share a temporary file. The text is on disk (fsync) before the rename, so
// a crash leaves the old file or the whole new one.
#include "metrics.h"

#include "../text/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Textfile textfile_target(const std::string &path)
{
    std::string_view p = path;
    size_t slash = p.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? "."
                           : slash == 0                    ? "/"
                                                           : p.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    return Textfile{path, std::string(dir), std::string(name), long(getpid())};
}

namespace {

// "path: reason", the path escaped for the terminal or journal it goes to.
// The reason is taken before anything that could change errno.
void fail(char *err, size_t size, std::string_view path, const char *reason)
{
    snprintf(err, size, "%s: %s", printable(path).c_str(), reason);
}

// "dir/name" for messages about an entry of the folder.
void fail_in(char *err, size_t size, const Textfile &t, const char *name, const char *reason)
{
    snprintf(err, size, "%s/%s: %s", t.dir == "/" ? "" : printable(t.dir).c_str(),
             printable(name).c_str(), reason);
}

bool write_all(int fd, std::string_view text, const char **reason)
{
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *reason = n < 0 ? strerror(errno) : "short write";
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// Tries of a fresh temporary name before giving up: each taken name is an
// entry someone else left or planted under this process's id.
constexpr int TEMP_TRIES = 8;

}  // namespace

bool textfile_write(const Textfile &t, std::string_view text, char *err, size_t size)
{
    if (t.name.empty() || t.name == "." || t.name == "..") {
        fail(err, size, t.path, "not a file name");
        return false;
    }
    int dfd = open(t.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        fail(err, size, t.dir, strerror(errno));
        return false;
    }
    char tmp[NAME_MAX + 64];
    int fd = -1;
    for (int i = 0; i < TEMP_TRIES && fd < 0; i++) {
        if (i == 0)
            snprintf(tmp, sizeof tmp, ".%.200s.%ld.tmp", t.name.c_str(), t.pid);
        else
            snprintf(tmp, sizeof tmp, ".%.200s.%ld.%d.tmp", t.name.c_str(), t.pid, i);
        fd = openat(dfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        fail_in(err, size, t, tmp,
                errno == EEXIST ? "every temporary name is taken" : strerror(errno));
        close(dfd);
        return false;
    }
    // Readable by the collector whatever the umask.
    fchmod(fd, 0644);
    const char *reason = nullptr;
    bool ok = write_all(fd, text, &reason);
    if (ok && fsync(fd) != 0) {
        reason = strerror(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        reason = strerror(errno);
        ok = false;
    }
    if (!ok) {
        fail_in(err, size, t, tmp, reason);
    } else if (renameat(dfd, tmp, dfd, t.name.c_str()) != 0) {
        fail(err, size, t.path, strerror(errno));
        ok = false;
    }
    if (!ok)
        unlinkat(dfd, tmp, 0);
    close(dfd);
    return ok;
}
