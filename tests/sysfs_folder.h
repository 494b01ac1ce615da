// A private folder standing in for the driver's sysfs root in unit tests:
// made fresh per fixture, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct SysfsFolder {
    std::string root;

    SysfsFolder()
    {
        char tmpl[] = "/tmp/zt-kav-sysfs-XXXXXX";
        const char *p = mkdtemp(tmpl);
        root = p != nullptr ? p : "/nonexistent/mkdtemp-failed";
    }
    ~SysfsFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    SysfsFolder(const SysfsFolder &) = delete;
    SysfsFolder &operator=(const SysfsFolder &) = delete;

    // Writes root/node/attr with exactly `text`, creating root/node.
    void put(const std::string &node, const std::string &attr, const std::string &text) const
    {
        std::filesystem::create_directories(root + "/" + node);
        std::ofstream(root + "/" + node + "/" + attr, std::ios::binary) << text;
    }
};
