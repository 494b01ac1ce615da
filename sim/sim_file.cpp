// Creating, mapping and removing the BAR file.
#include "sim_file.h"

#include "card/card.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string default_template()
{
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm/zt-kav-sim-XXXXXX";
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zt-kav-sim-XXXXXX";
}

}  // namespace

bool sim_file_open(const std::string &path, SimFile &f, std::string &err)
{
    f = SimFile{};
    int fd = -1;
    if (path.empty()) {
        std::string tmpl = default_template();
        fd = mkstemp(tmpl.data());
        f.path = tmpl;
    } else {
        f.path = path;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        err = f.path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = f.path + ": not a regular file";
        close(fd);
        return false;
    }
    // Zeroed afresh: whatever the file held before is no part of the card.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, BAR_MAP_SIZE) != 0) {
        err = f.path + ": " + strerror(errno);
        close(fd);
        return false;
    }
    void *m = mmap(nullptr, BAR_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        err = f.path + ": mmap: " + strerror(errno);
        close(fd);
        return false;
    }
    f.fd = fd;
    f.bar = static_cast<uint32_t *>(m);
    return true;
}

void sim_file_close(SimFile &f, bool keep)
{
    if (f.bar != nullptr)
        munmap(f.bar, BAR_MAP_SIZE);
    if (f.fd >= 0)
        close(f.fd);
    if (!keep)
        unlink(f.path.c_str());
    f = SimFile{};
}
