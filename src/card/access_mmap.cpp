// The real card: a shared mapping of the device node, one volatile 32-bit
// access per call, nanosleep and CLOCK_MONOTONIC.
#include "card.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

void *map_bar(int *fd, bool writable)
{
    (void)writable;
    int f = open(g_zt_dev, O_RDWR | O_SYNC);
    if (f < 0) {
        fprintf(stderr, "open %s: %s\n", g_zt_dev, strerror(errno));
        exit(1);
    }
    // A regular file shorter than the window would map, then kill the
    // process with SIGBUS on the first access past its end.
    struct stat st;
    if (fstat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < off_t(BAR_MAP_SIZE)) {
        fprintf(stderr, "mmap %s: file is %lld bytes, smaller than the %u-byte register window\n",
                g_zt_dev, static_cast<long long>(st.st_size), BAR_MAP_SIZE);
        close(f);
        exit(1);
    }
    void *base = mmap(nullptr, BAR_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
    if (base == MAP_FAILED) {
        fprintf(stderr, "mmap %s: %s\n", g_zt_dev, strerror(errno));
        close(f);
        exit(1);
    }
    *fd = f;
    return base;
}

void unmap_bar(void *base, int fd)
{
    munmap(base, BAR_MAP_SIZE);
    close(fd);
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
