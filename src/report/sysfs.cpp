// The driver's per-node sysfs attributes: the attribute directory of a node
// and reads of one number or one line from an attribute.
//
// An attribute's path is composed on the stack for each open, and files are
// read with open/read into stack buffers: nothing is allocated, so that the
// status report and the monitor's per-sample reads never touch the heap.
#include "report.h"

#include "../card/card.h"
#include "../text/text.h"

#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

[[gnu::hot]] std::string sysfs_dir(std::string_view node)
{
    std::string dir = sysfs_root();
    dir += '/';
    dir += base_name(node);
    return dir;
}

[[gnu::hot]] SysfsAttrs::SysfsAttrs(std::string_view node) : name_{}
{
    std::string_view name = base_name(node);
    if (name.size() < sizeof name_)
        memcpy(name_, name.data(), name.size());
}

[[gnu::hot]] int SysfsAttrs::open_attr(const char *name)
{
    if (name_[0] == '\0')
        return -1;
    // The driver's directory holds names of a few characters under a root
    // of a few more: a path that does not fit is none of its attributes.
    // Composed by hand: the monitor opens an attribute every sample.
    char path[512];
    size_t len = 0;
    for (std::string_view part :
         {std::string_view(sysfs_root()), std::string_view(name_), std::string_view(name)}) {
        if (len + part.size() + 1 >= sizeof path)
            return -1;
        memcpy(path + len, part.data(), part.size());
        len += part.size();
        path[len++] = '/';
    }
    path[len - 1] = '\0';
    // Never waits: an attribute that is a FIFO reads as empty.
    return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Optional white space, then an unsigned decimal number of up to 64 bits;
// whatever follows the digits is ignored. A sign other than '+', or a
// number too large for 64 bits, is not a count and gives false.
[[gnu::hot]] bool SysfsAttrs::u64(const char *name, uint64_t &out)
{
    int fd = open_attr(name);
    if (fd < 0)
        return false;
    // A count is at most 20 digits; the buffer leaves room for white space
    // around it and stays small, since status runs this on a short stack.
    char buf[64];
    size_t len = 0;
    for (;;) {
        ssize_t n = read(fd, buf + len, sizeof buf - len);
        if (n <= 0)
            break;
        len += size_t(n);
        if (len == sizeof buf)
            break;
    }
    close(fd);

    const char *p = buf;
    const char *end = buf + len;
    while (p < end && is_space(*p))
        p++;
    if (p < end && *p == '+')
        p++;
    uint64_t v = 0;
    auto [rest, ec] = std::from_chars(p, end, v, 10);
    if (ec != std::errc() || rest == p)
        return false;
    // Digits that run to the end of a full buffer may go on beyond it.
    if (rest == end && len == sizeof buf)
        return false;
    out = v;
    return true;
}

// The first line of the attribute, at most size - 1 characters, without its
// newline. An empty file gives false.
bool SysfsAttrs::str(const char *name, char *buf, size_t size)
{
    if (size < 2)
        return false;
    int fd = open_attr(name);
    if (fd < 0)
        return false;
    size_t len = 0;
    bool got = false;
    while (len < size - 1) {
        ssize_t n = read(fd, buf + len, size - 1 - len);
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        got = true;
        const void *nl = memchr(buf + len, '\n', size_t(n));
        if (nl != nullptr) {
            len = size_t(static_cast<const char *>(nl) - buf);
            break;
        }
        len += size_t(n);
    }
    close(fd);
    if (!got)
        return false;
    buf[len] = '\0';
    return true;
}
