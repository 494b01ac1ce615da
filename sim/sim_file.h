// The file that stands in for the card's BAR.
#pragma once

#include <cstdint>
#include <string>

struct SimFile {
    std::string path;
    int fd = -1;
    uint32_t *bar = nullptr;  // BAR_MAP_SIZE bytes, shared
};

// Creates path (or, when empty, a new unique file under /dev/shm, or under
// the temporary folder when /dev/shm is missing) as a zeroed regular file of
// 512 KiB and maps it. On failure err holds one line and the result is false.
bool sim_file_open(const std::string &path, SimFile &f, std::string &err);
// Unmaps and closes; removes the file unless keep.
void sim_file_close(SimFile &f, bool keep);
