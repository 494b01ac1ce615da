// The real card: a shared mapping of the device node, one volatile 32-bit
// access per call, nanosleep and CLOCK_MONOTONIC.
#include "../card/card.h"

#include "../text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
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

// How one attempt at opening and mapping a node ended.
enum class Attempt : uint8_t { mapped, failed, refused };

// One attempt at opening and mapping the node in one mode. failed: the
// system said no (errno set, call names the call); refused: the node can be
// no card in any mode (err holds the line).
[[gnu::hot]] Attempt open_and_map(const std::string &node, bool writable, int &fd, void *&base,
                                  const char *&call, std::string &err)
{
    int f = node_open(node.c_str(), (writable ? O_RDWR : O_RDONLY) | O_SYNC, err);
    if (f < 0 && errno == 0)
        return Attempt::refused;  // not a device or a file: no mode makes it one
    if (f < 0) {
        call = "open";
        return Attempt::failed;
    }
    // A regular file shorter than the window would map, then raise SIGBUS on
    // the first access past its end.
    struct stat st;
    if (fstat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < off_t(BAR_MAP_SIZE)) {
        err = "mmap " + printable(node) + ": file is " + std::to_string(st.st_size) +
              " bytes, smaller than the " + std::to_string(BAR_MAP_SIZE) + "-byte register window";
        close(f);
        return Attempt::refused;
    }
    int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void *b = mmap(nullptr, BAR_MAP_SIZE, prot, MAP_SHARED, f, 0);
    if (b == MAP_FAILED) {
        int e = errno;
        close(f);
        errno = e;
        call = "mmap";
        return Attempt::failed;
    }
    fd = f;
    base = b;
    return Attempt::mapped;
}

// Whether a failed read-only attempt is a driver turning the mode down rather
// than a reason that holds for any mode. EACCES on the open is the node's
// permissions: falling back would only report the same refusal for writing.
bool read_only_refused(const char *call, int err)
{
    if (strcmp(call, "open") == 0)
        return err == EINVAL || err == EPERM || err == EOPNOTSUPP;
    return err == EACCES || err == EINVAL || err == ENODEV || err == EPERM;
}

// Whether node is a card node's path in dev_dir() (the default node, or one
// an index chose), rather than a path of the caller's own.
bool in_dev_dir(const std::string &node)
{
    std::string dir = std::string(dev_dir()) + "/";
    return node.starts_with(dir) && base_name(node).starts_with("zt-olk");
}

// Whether the process is in the group named name.
bool in_group(const char *name)
{
    const group *g = getgrnam(name);
    if (g == nullptr)
        return false;
    gid_t gid = g->gr_gid;
    if (getegid() == gid)
        return true;
    gid_t groups[256];
    int n = getgroups(256, groups);
    for (int i = 0; i < n; i++)
        if (groups[i] == gid)
            return true;
    return false;
}

// The hint for a refused open: someone outside the nodes' group is told to
// join it (a member of the read-only group refused a write, that the group
// only reads); a member is told what is wrong with the node itself (its
// owner, group or mode), since joining again would change nothing.
std::string access_hint(const std::string &node, bool writable)
{
    bool member = in_group("zt-olk");
    if (!member && writable && in_group("zt-olk-ro"))
        return "hint: group zt-olk-ro may only read the card nodes; writing needs group zt-olk:"
               " 'sudo adduser $USER zt-olk' and log in again";
    struct stat st;
    if (!member || stat(node.c_str(), &st) != 0)
        return "hint: the card nodes belong to group zt-olk; join it with"
               " 'sudo adduser $USER zt-olk' and log in again";
    const passwd *pw = getpwuid(st.st_uid);
    std::string owner = pw != nullptr ? pw->pw_name : std::to_string(st.st_uid);
    const group *ng = getgrgid(st.st_gid);
    std::string grp = ng != nullptr ? ng->gr_name : std::to_string(st.st_gid);
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return "hint: you are in group zt-olk, but the node is " + printable(owner) + ":" +
           printable(grp) + " mode " + mode +
           "; the udev rule makes card nodes root:zt-olk mode 0660";
}

}  // namespace

[[gnu::hot]] int node_open(const char *path, int flags, std::string &err)
{
    // O_NONBLOCK: a FIFO would otherwise wait in open for a peer that never
    // comes, and the type test below could not refuse it.
    int f = open(path, flags | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (f < 0 || fstat(f, &st) != 0) {
        int e = errno;
        err = "open " + printable(path) + ": " + strerror(e);
        if (f >= 0)
            close(f);
        errno = e;
        return -1;
    }
    if (S_ISCHR(st.st_mode) || S_ISREG(st.st_mode))
        return f;
    close(f);
    if (S_ISDIR(st.st_mode))
        err = "open " + printable(path) + ": " + strerror(EISDIR);
    else
        err = "open " + printable(path) + ": " + kind_of(st.st_mode) +
              ", not a character device or a regular file";
    errno = 0;  // refused by type, not by the system
    return -1;
}

[[gnu::hot]] std::optional<Card> card_open(const std::string &node, CardMode mode, OpenError &err)
{
    bool writable = mode == CardMode::read_write;
    int fd = -1;
    void *base = nullptr;
    const char *call = "";
    Attempt a = open_and_map(node, writable, fd, base, call, err.line);
    // A driver that only grants read-write gets it, so that reports keep
    // working where they did before.
    if (a == Attempt::failed && !writable && read_only_refused(call, errno))
        a = open_and_map(node, true, fd, base, call, err.line);
    if (a == Attempt::mapped)
        return Card(node, base, fd, mode);
    if (a == Attempt::failed) {
        int e = errno;
        err.line = std::string(call) + " " + printable(node) + ": " + strerror(e);
        if (e == EACCES && strcmp(call, "open") == 0)
            err.hint = access_hint(node, writable);
        else if (e == ENOENT && strcmp(call, "open") == 0 && in_dev_dir(node))
            err.hint = missing_node_hint();
    }
    return std::nullopt;
}

[[gnu::hot]] void card_unmap(const std::string &, void *base, int fd)
{
    munmap(base, BAR_MAP_SIZE);
    close(fd);
}

void Card::lock() const
{
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno == EWOULDBLOCK) {
        if (isatty(STDERR_FILENO) == 1)
            errf("waiting for another zt-kav writing %s ...\n", printable(node_).c_str());
        int r;
        do
            r = flock(fd_, LOCK_EX);
        while (r != 0 && errno == EINTR);
        if (r == 0)
            return;
    }
    // A node that cannot be locked (no lock support) is still usable; the
    // run goes on as every run did before writers excluded each other.
    int e = errno;
    errf("warning: cannot lock %s: %s; another writer may interleave\n", printable(node_).c_str(),
         strerror(e));
}

bool Card::still_there(std::string &err) const
{
    struct stat at, held;
    if (stat(node_.c_str(), &at) != 0 || fstat(fd_, &held) != 0) {
        err = printable(node_) + ": gone";
        return false;
    }
    if (at.st_dev != held.st_dev || at.st_ino != held.st_ino) {
        err = printable(node_) + ": replaced by another file";
        return false;
    }
    if (S_ISREG(held.st_mode) && held.st_size < off_t(BAR_MAP_SIZE)) {
        err = printable(node_) + ": file cut to " + std::to_string(held.st_size) + " bytes";
        return false;
    }
    return true;
}

[[gnu::hot]] uint32_t Card::rd(uint32_t off) const { return qrng_[off / 4]; }
void Card::wr(uint32_t off, uint32_t val) const { qrng_[off / 4] = val; }
[[gnu::hot]] uint32_t Card::rd_sys(uint32_t off) const { return sysinfo_[off / 4]; }
[[gnu::hot]] uint32_t Card::rd_sysmon(uint32_t off) const { return sysmon_[off / 4]; }
[[gnu::hot]] uint32_t Card::rd_guard(uint32_t off) const { return guard_[off / 4]; }

const char *dev_dir() { return "/dev"; }

void msleep(uint32_t ms)
{
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

void msleep_whole(uint32_t ms)
{
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

timespec mono_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}
