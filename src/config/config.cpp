// The desired-state file: sections, keys and values checked line by line, the
// whole file before any card is opened, so that a mistake anywhere in it
// changes nothing on any card.
#include "config.h"

#include "../args/args.h"
#include "../card/card.h"
#include "../text/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file this large is no desired-state file; it is refused rather than read.
constexpr size_t max_file_bytes = 1 << 20;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// [all] or [zt-olk<N>], N written as the driver names its nodes: no
// leading zero (a [zt-olk01] would match no node and be silently unused).
bool section_name_ok(std::string_view n)
{
    constexpr std::string_view prefix = "zt-olk";
    if (n == "all")
        return true;
    std::string_view num = n.substr(0, prefix.size()) == prefix ? n.substr(prefix.size()) : "";
    return all_digits(num) && (num.size() == 1 || num.front() != '0');
}

// One parse: the file's name for messages, where the parse is, and the
// line at which each key of the current section was set.
struct Parser {
    std::string file;  // printable
    unsigned line = 0;
    Config *out = nullptr;
    std::string *summary = nullptr;  // the plugin's line, when wanted
    ConfigSection *cur = nullptr;    // the section the lines go into
    std::vector<unsigned> section_lines;
    std::array<unsigned, 9> key_lines{};

    [[gnu::format(printf, 2, 3)]] bool fail(const char *fmt, ...);
    bool section(std::string_view name);
    bool setting(std::string_view key, std::string_view value);
};

bool Parser::fail(const char *fmt, ...)
{
    char what[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    errf("%s:%u: %s\n", file.c_str(), line, what);
    if (summary != nullptr) {
        *summary = "desired-state file " + file;
        *summary += ':';
        *summary += std::to_string(line);
        *summary += ": ";
        *summary += what;
    }
    return false;
}

bool Parser::section(std::string_view name)
{
    std::string shown = printable(name);
    if (!section_name_ok(name))
        return fail("unknown section [%s] (sections are [all] and [zt-olk<N>], N without "
                    "leading zeros)",
                    shown.c_str());
    for (size_t i = 0; i < out->sections.size(); i++)
        if (out->sections[i].name == name)
            return fail("section [%s] given twice (first on line %u)", shown.c_str(),
                        section_lines[i]);
    out->sections.push_back(ConfigSection{std::string(name), Desired{}});
    section_lines.push_back(line);
    cur = &out->sections.back();
    key_lines.fill(0);
    return true;
}

// A register word in the commands' number syntax (decimal, 0x hexadecimal,
// leading-zero octal), fitting 32 bits.
bool word_value(std::string_view text, uint32_t &out)
{
    uint64_t v = 0;
    std::string s(text);
    if (arg_parse(s.c_str(), 32, v) != ArgFault::none || s.front() == '-')
        return false;
    out = uint32_t(v);
    return true;
}

// Degrees C in decimal; no hexadecimal, infinity or NaN.
bool degrees_value(std::string_view text, double &out)
{
    std::string s(text);
    if (s.find_first_of("xXnN") != std::string::npos)
        return false;  // hex floats, inf, nan
    errno = 0;
    char *end = nullptr;
    double v = strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool Parser::setting(std::string_view key, std::string_view value)
{
    static constexpr std::array<std::string_view, 9> keys{
        "mask", "standby", "ratio", "drbg", "filter", "zero", "debug", "temp_warn", "temp_crit"};
    std::string k = printable(key);
    std::string v = printable(value);
    size_t idx = keys.size();
    for (size_t i = 0; i < keys.size(); i++)
        if (keys[i] == key)
            idx = i;
    if (idx == keys.size())
        return fail("unknown key '%s' (keys: mask, standby, ratio, drbg, filter, zero, debug, "
                    "temp_warn, temp_crit)",
                    k.c_str());
    if (cur == nullptr)
        return fail("'%s' comes before any section; put it under [all] or [zt-olk<N>]", k.c_str());
    if (key_lines[idx] != 0)
        return fail("%s given twice in [%s] (first on line %u)", k.c_str(), cur->name.c_str(),
                    key_lines[idx]);
    if (value.empty())
        return fail("%s has no value", k.c_str());
    key_lines[idx] = line;

    Desired &d = cur->values;
    uint32_t w = 0;
    double deg = 0;
    switch (idx) {
    case 0:
    case 1:
        if (!word_value(value, w))
            return fail("%s '%s' is not a number of at most 32 bits", k.c_str(), v.c_str());
        (idx == 0 ? d.mask : d.standby) = w;
        return true;
    case 2:
        // The card reports the ratio it holds, at most 8: a larger one could
        // never match and every apply would write it again.
        if (!word_value(value, w) || w > 8)
            return fail("ratio '%s' is not a number from 0 to 8", v.c_str());
        d.ratio = w;
        return true;
    case 3:
    case 4:
    case 5:
    case 6: {
        // on and off, or 1 and 0 as the command line takes them.
        bool on = value == "on" || value == "1";
        if (!on && value != "off" && value != "0")
            return fail("%s '%s' is not on, off, 1 or 0", k.c_str(), v.c_str());
        std::optional<bool> *t[] = {&d.drbg, &d.filter, &d.zero, &d.debug};
        *t[idx - 3] = on;
        return true;
    }
    default:
        if (!degrees_value(value, deg) || deg < -273.15 || deg > 1000)
            return fail("%s '%s' is not a temperature in degrees C", k.c_str(), v.c_str());
        (idx == 7 ? d.temp_warn : d.temp_crit) = deg;
        if (d.temp_warn && d.temp_crit && *d.temp_warn >= *d.temp_crit)
            return fail("temp_warn (%g) must be below temp_crit (%g)", *d.temp_warn, *d.temp_crit);
        return true;
    }
}

}  // namespace

bool Desired::any_setting() const
{
    return mask || standby || ratio || drbg || filter || zero || debug;
}

namespace {

// The kind of a file that is not a regular one, for messages.
const char *file_kind(mode_t m)
{
    if (S_ISDIR(m))
        return "a folder";
    if (S_ISFIFO(m))
        return "a FIFO";
    if (S_ISCHR(m))
        return "a character device";
    if (S_ISBLK(m))
        return "a block device";
    if (S_ISSOCK(m))
        return "a socket";
    return "not a regular file";
}

// The file's whole text, read only after it proved to be a regular file of
// at most max_file_bytes that no one but root or the caller can change: a
// file anyone can write would let them switch a card's unsafe modes on at
// the next boot, as sudo and sshd refuse such configuration files. False
// after one line (and a hint) on standard error, with the reason in a few
// words in why; or true with present false for a missing file that need not
// exist.
bool read_checked(const char *path, const std::string &shown, bool must_exist, std::string &text,
                  bool &present, std::string &why)
{
    // O_NONBLOCK: opening a FIFO waits for no writer.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT && !must_exist)
            return true;
        why = strerror(errno);
        errf("%s: cannot read the desired-state file: %s\n", shown.c_str(), why.c_str());
        return false;
    }
    present = true;
    struct stat st {};
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        why = strerror(errno);
        errf("%s: cannot read the desired-state file: %s\n", shown.c_str(), why.c_str());
    } else if (!S_ISREG(st.st_mode)) {
        why = file_kind(st.st_mode);
        why += ", not a regular file";
        errf("%s: %s; refused as the desired-state file\n", shown.c_str(), why.c_str());
    } else if (st.st_uid != 0 && st.st_uid != getuid()) {
        why = "owned by uid " + std::to_string(st.st_uid) + ", neither root nor you";
        errf("%s: %s; refused, since its owner could switch a card's unsafe modes on\n",
             shown.c_str(), why.c_str());
        errf("hint: sudo chown root %s\n", shown.c_str());
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        why = "writable by ";
        why += (st.st_mode & S_IWOTH) != 0 ? "others" : "its group";
        why += " (mode ";
        why += mode;
        why += ')';
        errf("%s: %s; refused, since anyone who can change it could switch a card's unsafe modes "
             "on\n",
             shown.c_str(), why.c_str());
        errf("hint: chmod go-w %s\n", shown.c_str());
    } else {
        ok = true;
    }
    // A regular file: at most one byte past the limit is read, so a file
    // that grows while it is read is caught as well.
    while (ok) {
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = strerror(errno);
            errf("%s: cannot read the desired-state file: %s\n", shown.c_str(), why.c_str());
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + size_t(n) > max_file_bytes) {
            why = "larger than 1 MiB";
            errf("%s: larger than 1 MiB; not a desired-state file\n", shown.c_str());
            ok = false;
        } else {
            text.append(buf, size_t(n));
        }
    }
    close(fd);
    return ok;
}

// The same, with the plugin's summary line made on failure.
bool read_whole(const char *path, const std::string &shown, bool must_exist, std::string &text,
                bool &present, std::string *summary)
{
    std::string why;  // the summary's reason
    bool ok = read_checked(path, shown, must_exist, text, present, why);
    if (!ok && summary != nullptr) {
        *summary = "desired-state file " + shown;
        *summary += ": ";
        *summary += why;
    }
    return ok;
}

}  // namespace

bool config_load(const char *path, bool must_exist, Config &out, std::string *summary)
{
    out = Config{};
    out.path = path;
    Parser p;
    p.file = printable(path);
    p.out = &out;
    p.summary = summary;

    std::string text;
    if (!read_whole(path, p.file, must_exist, text, out.present, summary))
        return false;

    bool ok = true;
    std::string_view rest = text;
    while (ok && !rest.empty()) {
        p.line++;
        size_t nl = rest.find('\n');
        std::string_view raw = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (raw.find('\0') != std::string_view::npos) {
            ok = p.fail("holds a NUL byte; not a text file");
            break;
        }
        // A # starts a comment anywhere on the line: no value contains one.
        size_t hash = raw.find('#');
        std::string_view s = trim(raw.substr(0, hash));
        if (s.empty())
            continue;
        if (s.front() == '[') {
            if (s.back() != ']') {
                ok = p.fail("section header without its closing ]");
                break;
            }
            ok = p.section(trim(s.substr(1, s.size() - 2)));
            continue;
        }
        size_t eq = s.find('=');
        if (eq == std::string_view::npos) {
            ok = p.fail("expected 'key = value', a [section] or a # comment");
            break;
        }
        std::string_view key = trim(s.substr(0, eq));
        if (key.empty()) {
            ok = p.fail("'=' without a key before it");
            break;
        }
        ok = p.setting(key, trim(s.substr(eq + 1)));
    }
    if (!ok)
        out.sections.clear();
    return ok;
}

bool node_before(const std::string &a, const std::string &b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::vector<std::string> config_absent_nodes(const Config &c,
                                             const std::vector<std::string> &present)
{
    std::vector<std::string> absent;
    for (const ConfigSection &sec : c.sections) {
        if (sec.name == "all")
            continue;
        std::string node = std::string(dev_dir()) + "/" + sec.name;
        if (std::find(present.begin(), present.end(), node) == present.end())
            absent.push_back(std::move(node));
    }
    std::sort(absent.begin(), absent.end(), node_before);
    return absent;
}

Desired config_for(const Config &c, const char *node_path)
{
    std::string_view name = base_name(node_path != nullptr ? node_path : "");
    Desired d;
    auto over = [](Desired &to, const Desired &from) {
        if (from.mask)
            to.mask = from.mask;
        if (from.standby)
            to.standby = from.standby;
        if (from.ratio)
            to.ratio = from.ratio;
        if (from.drbg)
            to.drbg = from.drbg;
        if (from.filter)
            to.filter = from.filter;
        if (from.zero)
            to.zero = from.zero;
        if (from.debug)
            to.debug = from.debug;
        if (from.temp_warn)
            to.temp_warn = from.temp_warn;
        if (from.temp_crit)
            to.temp_crit = from.temp_crit;
    };
    for (const ConfigSection &s : c.sections)
        if (s.name == "all")
            over(d, s.values);
    for (const ConfigSection &s : c.sections)
        if (s.name != "all" && s.name == name)
            over(d, s.values);
    return d;
}

std::vector<SettingDiff> desired_drift(const Desired &d, uint32_t ctrl, uint32_t drbg_info)
{
    std::vector<SettingDiff> out;
    uint32_t ratio = drbg_info & 0xF;
    if (d.ratio && *d.ratio != ratio)
        out.push_back({"ratio", std::to_string(ratio), std::to_string(*d.ratio)});
    struct Bit {
        const char *key;
        const std::optional<bool> *want;
        uint32_t bit;
    };
    const Bit bits[] = {{"drbg", &d.drbg, DRBG_EN},
                        {"filter", &d.filter, FILTER_EN},
                        {"zero", &d.zero, DEBUG_ZERO},
                        {"debug", &d.debug, DEBUG}};
    for (const Bit &b : bits) {
        bool have = (ctrl & b.bit) != 0;
        if (*b.want && **b.want != have)
            out.push_back({b.key, have ? "on" : "off", **b.want ? "on" : "off"});
    }
    return out;
}
