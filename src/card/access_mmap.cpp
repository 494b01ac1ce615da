// The real card: a shared mapping of the device node, one volatile 32-bit
// access per call, nanosleep and CLOCK_MONOTONIC.
#include "card.h"

#include "../text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// One attempt at opening and mapping the node: read-write, or read-only so
// that a report cannot change the card even through a bug. On failure returns
// MAP_FAILED with errno set and *call naming the call that failed. A regular
// file too short for the window ends the run here: it would map, then kill
// the process with SIGBUS on the first access past its end.
void *open_and_map(bool writable, int *fd, const char **call)
{
    char why[512];
    int f = node_open(g_zt_dev, (writable ? O_RDWR : O_RDONLY) | O_SYNC, why, sizeof why);
    if (f < 0 && errno == 0) {
        // Not a device or a file: no other mode can make it one.
        errf("%s\n", why);
        exit(1);
    }
    if (f < 0) {
        *call = "open";
        return MAP_FAILED;
    }
    struct stat st;
    if (fstat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < off_t(BAR_MAP_SIZE)) {
        errf("mmap %s: file is %lld bytes, smaller than the %u-byte register window\n",
             printable(g_zt_dev).c_str(), static_cast<long long>(st.st_size), BAR_MAP_SIZE);
        close(f);
        exit(1);
    }
    int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void *base = mmap(nullptr, BAR_MAP_SIZE, prot, MAP_SHARED, f, 0);
    if (base == MAP_FAILED) {
        int err = errno;
        close(f);
        errno = err;
        *call = "mmap";
        return MAP_FAILED;
    }
    *fd = f;
    return base;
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

// The hint for a refused open: someone outside the nodes' group is told to
// join it; a member is told what is wrong with the node itself (its owner,
// group or mode), since joining again would change nothing.
void access_hint()
{
    const group *g = getgrnam("zt-olk");
    bool member = false;
    if (g != nullptr) {
        gid_t gid = g->gr_gid;
        member = getegid() == gid;
        gid_t groups[256];
        int n = getgroups(256, groups);
        for (int i = 0; i < n && !member; i++)
            member = groups[i] == gid;
    }
    struct stat st;
    if (!member || stat(g_zt_dev, &st) != 0) {
        errf("hint: the card nodes belong to group zt-olk; join it with"
             " 'sudo adduser $USER zt-olk' and log in again\n");
        return;
    }
    const passwd *pw = getpwuid(st.st_uid);
    std::string owner = pw != nullptr ? pw->pw_name : std::to_string(st.st_uid);
    const group *ng = getgrgid(st.st_gid);
    std::string grp = ng != nullptr ? ng->gr_name : std::to_string(st.st_gid);
    errf("hint: you are in group zt-olk, but the node is %s:%s mode %04o; the udev rule"
         " makes card nodes root:zt-olk mode 0660\n",
         printable(owner).c_str(), printable(grp).c_str(), unsigned(st.st_mode & 07777));
}

}  // namespace

void *map_bar(int *fd, bool writable)
{
    const char *call = "";
    void *base = open_and_map(writable, fd, &call);
    // A driver that only grants read-write gets it, so that reports keep
    // working where they did before.
    if (base == MAP_FAILED && !writable && read_only_refused(call, errno))
        base = open_and_map(true, fd, &call);
    if (base == MAP_FAILED) {
        int err = errno;
        errf("%s %s: %s\n", call, printable(g_zt_dev).c_str(), strerror(err));
        if (err == EACCES && strcmp(call, "open") == 0)
            access_hint();
        exit(1);
    }
    return base;
}

void unmap_bar(void *base, int fd)
{
    munmap(base, BAR_MAP_SIZE);
    close(fd);
}

void card_lock(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno == EWOULDBLOCK) {
        if (isatty(STDERR_FILENO) == 1)
            errf("waiting for another zt-kav writing %s ...\n", printable(g_zt_dev).c_str());
        int r;
        do
            r = flock(fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        if (r == 0)
            return;
    }
    // A node that cannot be locked (no lock support) is still usable; the
    // run goes on as every run did before writers excluded each other.
    int e = errno;
    errf("warning: cannot lock %s: %s; another writer may interleave\n",
         printable(g_zt_dev).c_str(), strerror(e));
}

uint32_t rd(uint32_t off) { return g_qrng[off / 4]; }
void wr(uint32_t off, uint32_t val) { g_qrng[off / 4] = val; }
uint32_t rd_sys(uint32_t off) { return g_sysinfo[off / 4]; }
uint32_t rd_sysmon(uint32_t off) { return g_sysmon[off / 4]; }
uint32_t rd_guard(uint32_t off) { return g_guard[off / 4]; }

void msleep(uint32_t ms)
{
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

timespec mono_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}
