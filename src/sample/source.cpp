// The source of the bytes under test, opened and read.
#include "sample.h"

#include "../card/card.h"
#include "../report/report.h"
#include "../text/text.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The first line of a file, at most 255 bytes; false when unreadable or empty.
bool first_line(const std::string &path, std::string &out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char buf[256];
    ssize_t n;
    do
        n = read(fd, buf, sizeof buf - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0)
        return false;
    const char *nl = static_cast<const char *>(memchr(buf, '\n', size_t(n)));
    out.assign(buf, nl != nullptr ? size_t(nl - buf) : size_t(n));
    return true;
}

// Opens path for reading. A FIFO with a deadline opens without waiting for
// its writer (the reads then wait, up to the deadline); then it blocks again.
int open_path(const char *path, uint64_t deadline_ns)
{
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    if (deadline_ns != 0)
        flags |= O_NONBLOCK;
    int fd;
    do
        fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 && deadline_ns != 0) {
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0)
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

bool open_named(const char *path, uint64_t deadline_ns, ByteSource &src, std::string &why,
                std::string &hint)
{
    int fd = open_path(path, deadline_ns);
    if (fd < 0) {
        int e = errno;
        why = "cannot read " + printable(path) + ": " + strerror(e);
        if (e == EACCES && src.card)
            hint = "the hardware RNG device is root's alone on a stock host: run as root, or "
                   "test a copy of the bytes with --from";
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        why = printable(path) + " is a directory, not a file, FIFO or device";
        return false;
    }
    src.fd = fd;
    src.owned = true;
    src.name = path;
    return true;
}

}  // namespace

uint64_t sample_now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t sample_deadline(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return sample_now_ns() + uint64_t(seconds * 1e9);
}

const char *read_end_name(ReadEnd e)
{
    switch (e) {
    case ReadEnd::complete: return "complete";
    case ReadEnd::end_of_input: return "end_of_input";
    case ReadEnd::timeout: return "timeout";
    case ReadEnd::error: return "read_error";
    }
    return "read_error";
}

std::string read_end_text(const ReadResult &r)
{
    switch (r.end) {
    case ReadEnd::complete: return "";
    case ReadEnd::end_of_input: return "the input ended";
    case ReadEnd::timeout: return "the timeout passed";
    case ReadEnd::error: return std::string("a read failed: ") + strerror(r.err);
    }
    return "";
}

bool source_open(const char *from, const char *node, uint64_t deadline_ns, ByteSource &src,
                 std::string &why, std::string &hint)
{
    src = ByteSource{};
    why.clear();
    hint.clear();
    if (from != nullptr && std::string_view(from) == "-") {
        src.fd = 0;
        src.name = "standard input";
        return true;
    }
    if (from != nullptr)
        return open_named(from, deadline_ns, src, why, hint);

    if (!hwrng_serves(node, why, hint))
        return false;
    src.card = true;
    return open_named(hwrng_node(), deadline_ns, src, why, hint);
}

namespace {

// Why the hardware RNG device does not serve the card of node_path now, in
// the words of both callers: the reason, the advice that follows it for a
// command that can take --from, and a hint. False when it serves the card.
bool hwrng_refusal(const char *node_path, std::string &why, std::string &advice, std::string &hint)
{
    const char *from = "; name a source with --from";
    const char *example =
        "e.g. zt-kav entropy --from /path/to/bytes, or dd ... | zt-kav entropy --from -";
    std::string node(base_name(node_path));
    std::string dir = std::string(sysfs_root()) + "/" + node;
    std::string backend;
    advice = from;
    if (!first_line(dir + "/entropy_backend", backend)) {
        why = "cannot tell how " + printable(node) + " serves its entropy (no entropy_backend in " +
              printable(dir) + ")";
        hint = example;
        return true;
    }
    if (backend != "hwrng") {
        why = printable(node) + " serves its entropy through '" + printable(backend) +
              "', not the kernel's hardware RNG: nothing to read at " + hwrng_node();
        hint = example;
        return true;
    }
    std::string current_path = std::string(sysfs_root()) + "/hw_random/rng_current";
    std::string current;
    if (!first_line(current_path, current)) {
        why = std::string("cannot tell which hardware RNG ") + hwrng_node() + " serves (" +
              printable(current_path) + " unreadable)";
        return true;
    }
    if (current != node) {
        why = std::string(hwrng_node()) + " serves '" + printable(current) + "', not " +
              printable(node) + ": reading it would test another device";
        hint = "the current hardware RNG is chosen in " + printable(current_path);
        return true;
    }
    advice.clear();
    return false;
}

}  // namespace

// The card's bytes through the kernel's hardware RNG framework, and only
// when the framework's current device is this card.
bool hwrng_serves(const char *node_path, std::string &why, std::string &hint)
{
    std::string advice;
    why.clear();
    hint.clear();
    if (!hwrng_refusal(node_path, why, advice, hint))
        return true;
    why += advice;
    return false;
}

bool hwrng_serving(const char *node_path, std::string &why)
{
    std::string advice, hint;
    why.clear();
    return !hwrng_refusal(node_path, why, advice, hint);
}

void source_close(ByteSource &src)
{
    if (src.owned && src.fd >= 0)
        close(src.fd);
    src.fd = -1;
    src.owned = false;
}

ReadResult source_read(const ByteSource &src, uint64_t want, uint64_t deadline_ns,
                       void (*sink)(void *ctx, const uint8_t *p, size_t n), void *ctx)
{
    ReadResult r;
    constexpr size_t CHUNK = size_t(1) << 20;
    std::vector<uint8_t> buf(want < CHUNK ? size_t(want) : CHUNK);
    while (r.bytes < want) {
        if (deadline_ns != 0) {
            uint64_t now = sample_now_ns();
            if (now >= deadline_ns) {
                r.end = ReadEnd::timeout;
                return r;
            }
            uint64_t left_ms = (deadline_ns - now + 999999) / 1000000;
            pollfd p{src.fd, POLLIN, 0};
            int n = poll(&p, 1, left_ms > 1000000 ? 1000000 : int(left_ms));
            if (n < 0 && errno != EINTR) {
                r.end = ReadEnd::error;
                r.err = errno;
                return r;
            }
            if (n <= 0)
                continue;  // interrupted, or the deadline: checked above
        }
        uint64_t left = want - r.bytes;
        size_t ask = left < buf.size() ? size_t(left) : buf.size();
        ssize_t n = read(src.fd, buf.data(), ask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // A descriptor left non-blocking (standard input can be):
                // wait for it; with a deadline the poll above does.
                if (deadline_ns == 0) {
                    pollfd p{src.fd, POLLIN, 0};
                    poll(&p, 1, -1);
                }
                continue;
            }
            r.end = ReadEnd::error;
            r.err = errno;
            return r;
        }
        if (n == 0) {
            r.end = ReadEnd::end_of_input;
            return r;
        }
        sink(ctx, buf.data(), size_t(n));
        r.bytes += uint64_t(n);
    }
    r.end = ReadEnd::complete;
    return r;
}
