// Atomic replacement of a metrics file: the text goes into a hidden
// temporary file in the same folder, which is then renamed over the file, so
// a reader (the node exporter's textfile collector) sees the old file or the
// new one, never a part. The temporary name does not end in ".prom", so the
// collector never reads it.
#include "metrics.h"

#include "../text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string textfile_temp_path(const std::string &path)
{
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string tmp = path.substr(0, base);
    tmp += '.';
    tmp += path.substr(base);
    tmp += ".tmp";
    return tmp;
}

namespace {

// "path: reason", the path escaped for the terminal or journal it goes to.
// The reason is taken before anything that could change errno.
void fail(char *err, size_t size, const std::string &path, const char *reason)
{
    snprintf(err, size, "%s: %s", printable(path).c_str(), reason);
}

}  // namespace

bool textfile_write(const std::string &path, const std::string &tmp, std::string_view text,
                    char *err, size_t size)
{
    // Never waits: a FIFO left at the temporary name would otherwise hold
    // the service in open until a reader came.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        fail(err, size, tmp, strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(err, size, tmp, "not a regular file");
        close(fd);
        return false;
    }
    // Readable by the collector whatever the umask; no fsync: readers need
    // the rename's atomicity, not durability, and the next write replaces a
    // file lost in a crash.
    fchmod(fd, 0644);
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(err, size, tmp, n < 0 ? strerror(errno) : "short write");
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    if (close(fd) != 0) {
        fail(err, size, tmp, strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        fail(err, size, path, strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    return true;
}
