// Desired state of the cards: the settings an operator wants each card to
// keep across reboot and hot-plug, read from /etc/zt-kav/zt-kav.conf (or the
// file --config names). Sections [all] and [zt-olk<N>]; the card's own
// section overrides [all] key by key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one card should be: every key optional (absent: not managed).
struct Desired {
    std::optional<uint32_t> mask;     // QRNG_MASK (write-only on the card)
    std::optional<uint32_t> standby;  // SPI_STANDBY (write-only on the card)
    std::optional<uint32_t> ratio;    // DRBG generate ratio, read back from DRBG_INFO
    std::optional<bool> drbg;         // CTRL bits, read back from CTRL
    std::optional<bool> filter;
    std::optional<bool> zero;
    std::optional<bool> debug;
    std::optional<double> temp_warn;  // health limits, degrees C
    std::optional<double> temp_crit;
    // Whether any card setting (not a health limit) is given.
    bool any_setting() const;
};

// One setting whose value on the card differs from the desired one, in the
// words the commands use: key "drbg", have "off", want "on"; "ratio", "2", "4".
struct SettingDiff {
    const char *key = "";
    std::string have;
    std::string want;
};

// The settings the card can report back (ratio, drbg, filter, zero, debug)
// that differ from d, compared with the CTRL and DRBG_INFO words as read, in
// that order. mask and standby cannot be read back and never appear here.
std::vector<SettingDiff> desired_drift(const Desired &d, uint32_t ctrl, uint32_t drbg_info);

// ---- The file -----------------------------------------------------------------
struct ConfigSection {
    std::string name;  // "all" or "zt-olk<N>"
    Desired values;
};
struct Config {
    std::string path;      // the file read
    bool present = false;  // the file exists (a missing default file is no error)
    std::vector<ConfigSection> sections;
};

// The default desired-state file.
constexpr const char *CONFIG_DEFAULT_PATH = "/etc/zt-kav/zt-kav.conf";

// Parses the whole file. On an error prints "FILE:LINE: what is wrong" on
// standard error and returns false; summary, when given, then receives the
// same in one line that names the file as the desired-state file, for a
// monitoring plugin's status line. A missing file is an error only when
// must_exist; otherwise out.present is false and there are no sections.
bool config_load(const char *path, bool must_exist, Config &out, std::string *summary = nullptr);

// The desired state of the card behind node: [all], overridden key by key by
// the section named after the node's file name (zt-olk<N>).
Desired config_for(const Config &c, const char *node_path);

// Card nodes in numeric order of N: dev_dir()/zt-olk<N> paths, whose names
// have no leading zeros, so a shorter path is a smaller N, then by text.
bool node_before(const std::string &a, const std::string &b);
// The cards the file names ([zt-olk<N>] sections) whose node, the path
// dev_dir()/zt-olk<N>, is not in present: expected but absent, in numeric
// order of N.
std::vector<std::string> config_absent_nodes(const Config &c,
                                             const std::vector<std::string> &present);
