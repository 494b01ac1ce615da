// The audit entry of a run: the writes as they happen, the old value of each
// as far as the card told it, the invoking user and the message.
#include "audit.h"

#include "../card/card.h"
#include "../text/text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <pwd.h>
#include <unistd.h>

namespace {

// More than any one command makes (the bring-up with an apply after it
// makes 17); a caller that never starts a new run cannot grow the list
// without bound.
constexpr size_t max_writes = 64;

struct Write {
    uint32_t off;
    std::optional<uint32_t> old;
    uint32_t value;
};

struct Run {
    // The command line, kept as given and quoted only when an entry is made.
    int argc = 0;
    char *const *argv = nullptr;
    std::string device;  // the node written
    std::vector<Write> writes;
    bool more = false;                                  // writes past max_writes were made
    std::array<std::optional<uint32_t>, 0x40> known{};  // by QRNG offset / 4
    AuditKind kind = AuditKind::ctrl;
    std::string what;
    const char *outcome = nullptr;
};

// One per process, as standard output is. A plain global, not a function's
// static: nothing to guard on each use.
Run g_run;
Run &run() { return g_run; }

// An argument as a POSIX shell reads it back: bare when it holds only safe
// characters, else in single quotes (a quote itself as '\''). A word with
// bytes that are not printable text is written as $'...' with \xHH for each
// such byte, so the field stays one line of text.
std::string shell_word(const char *a)
{
    std::string_view w = a;
    if (w.empty())
        return "''";
    // printable() leaves text as it is but for a backslash, which it
    // doubles; anything else it changed is a byte that needs an escape.
    std::string p = printable(w);
    std::string back;
    for (size_t i = 0; i < p.size(); i++) {
        back += p[i];
        if (p[i] == '\\' && i + 1 < p.size() && p[i + 1] == '\\')
            i++;
    }
    if (back != w) {
        std::string q = "$'";
        for (char c : w) {
            auto u = static_cast<unsigned char>(c);
            if (c == '\\' || c == '\'') {
                q += '\\';
                q += c;
            } else if (u >= 0x20 && u < 0x7f) {
                q += c;
            } else {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02x", unsigned(u));
                q += hex;
            }
        }
        return q + "'";
    }
    bool safe = true;
    for (char c : w)
        if (strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+@%", c) ==
            nullptr)
            safe = false;
    if (safe)
        return std::string(w);
    std::string q = "'";
    for (char c : w) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string hex32(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// The modes a card must not be left in unnoticed: debug output, all-zero
// output, no post-processing, no filter.
uint32_t unsafe_bits(uint32_t ctrl)
{
    return (ctrl & (DEBUG | DEBUG_ZERO)) | (~ctrl & (DRBG_EN | FILTER_EN));
}

// The invoking user: SUDO_USER and SUDO_UID when root runs on behalf of
// someone through sudo; otherwise the real user.
struct Who {
    std::string name;
    std::string shown;  // "alice (uid 1000, via sudo)"
};

Who who()
{
    uid_t uid = getuid();
    const char *sudo_user = getenv("SUDO_USER");
    if (uid == 0 && sudo_user != nullptr && sudo_user[0] != '\0') {
        const char *sudo_uid = getenv("SUDO_UID");
        std::string name = printable(sudo_user);
        std::string id = sudo_uid != nullptr ? printable(sudo_uid) : "?";
        return {name, name + " (uid " + id + ", via sudo)"};
    }
    std::string name;
    if (const passwd *pw = getpwuid(uid); pw != nullptr && pw->pw_name != nullptr)
        name = printable(pw->pw_name);
    else
        name = "uid " + std::to_string(uid);
    return {name, name + " (uid " + std::to_string(uid) + ")"};
}

std::string node_name() { return printable(base_name(run().device)); }

}  // namespace

const char *audit_message_id(AuditKind kind)
{
    switch (kind) {
    case AuditKind::init: return "57da5ffa7fc146c1aaa6845f36f54c04";
    case AuditKind::run_state: return "12ccaccc405f417c913ab0a06486bc9f";
    case AuditKind::mask: return "69a35dbce05e44b6bce11289b13be399";
    case AuditKind::ctrl: return "19e5ab9e1df641b49a02175f364f5633";
    case AuditKind::standby: return "d83c211c1283493f8c9aceed6bc14ab2";
    case AuditKind::drbg: return "5fa234ecba794756adb669d7ecebab4e";
    case AuditKind::filter: return "a2e7047a7f0b4571a8a18706714c3a53";
    case AuditKind::zero: return "225f5018315e4ac0bb049e35420fe8cd";
    case AuditKind::debug: return "20595d40359047a195384c6640db2bdf";
    case AuditKind::ratio: return "b4adec59eb5f4ea7b9b6759073a47a83";
    case AuditKind::spi: return "dc3211f2cdb24e15a6f2499df51fb337";
    case AuditKind::apply: return "8f3e8dc34cf74696b2395af13bc81de9";
    }
    return "";
}

[[gnu::hot]] void audit_start(int argc, char *const *argv)
{
    Run &r = run();
    r = Run{};
    r.argc = argc;
    r.argv = argv;
}

void audit_next_card(std::string_view device)
{
    Run &r = run();
    int argc = r.argc;
    char *const *argv = r.argv;
    r = Run{};
    r.argc = argc;
    r.argv = argv;
    // The node as the kernel names it: a symlink or a path spelt another
    // way (//dev/zt-olk0) is recorded as /dev/zt-olk0, so that one search
    // of the journal by device finds every change of the card.
    std::string given(device);
    if (char *real = realpath(given.c_str(), nullptr); real != nullptr) {
        r.device = real;
        free(real);
    } else {
        r.device = given;
    }
}

void audit_read(uint32_t off, uint32_t value)
{
    if (off / 4 < run().known.size())
        run().known[off / 4] = value;
}

void audit_wrote(uint32_t off, uint32_t value)
{
    Run &r = run();
    std::optional<uint32_t> old;
    if (off / 4 < r.known.size()) {
        old = r.known[off / 4];
        r.known[off / 4] = value;
    }
    if (r.writes.size() < max_writes)
        r.writes.push_back({off, old, value});
    else
        r.more = true;
}

void audit_describe(AuditKind kind, std::string what)
{
    run().kind = kind;
    run().what = std::move(what);
}

void audit_outcome(const char *outcome) { run().outcome = outcome; }

bool audit_wrote_any() { return !run().writes.empty(); }

bool audit_changed_any()
{
    const Run &r = run();
    if (r.more)
        return true;
    for (const Write &x : r.writes)
        // An SPI command is an act, not a state: always a change.
        if (!x.old || *x.old != x.value || x.off == SPI_DATA || x.off == SPI_MASK)
            return true;
    return false;
}

AuditEntry audit_entry(int status)
{
    const Run &r = run();
    Who w = who();
    AuditEntry e;
    std::string what = r.what.empty() ? std::string("registers written") : r.what;
    e.fields.emplace_back("MESSAGE", node_name() + ": " + what + " by " + w.shown);
    e.fields.emplace_back("MESSAGE_ID", audit_message_id(r.kind));

    std::string writes;
    for (const Write &x : r.writes) {
        if (!writes.empty())
            writes += ' ';
        writes += qrng_write_name(x.off);
        writes += '=';
        writes += x.old ? hex32(*x.old) : std::string("?");
        writes += "->";
        writes += hex32(x.value);
        // An unknown old value counts as safe: a write that may have
        // switched an unsafe mode on is reported as one that did.
        if (x.off == CTRL && (unsafe_bits(x.value) & ~(x.old ? unsafe_bits(*x.old) : 0u)) != 0)
            e.priority = 4;
    }
    if (r.more)
        writes += " ...";
    e.fields.emplace_back("PRIORITY", std::to_string(e.priority));
    e.fields.emplace_back("SYSLOG_IDENTIFIER", "zt-kav");
    e.fields.emplace_back("ZT_KAV_DEVICE", printable(r.device));
    std::string command;
    for (int i = 0; i < r.argc && r.argv[i] != nullptr; i++) {
        if (i > 0)
            command += ' ';
        command += shell_word(r.argv[i]);
    }
    e.fields.emplace_back("ZT_KAV_COMMAND", command);
    e.fields.emplace_back("ZT_KAV_WRITES", writes);
    e.fields.emplace_back("ZT_KAV_OUTCOME", r.outcome != nullptr ? r.outcome
                                            : status == 0        ? "ok"
                                                                 : "failed");
    e.fields.emplace_back("ZT_KAV_USER", w.name);
    return e;
}

void audit_finish(int status)
{
    AuditEntry e = audit_entry(status);
    std::string why;
    switch (audit_deliver(e, why)) {
    case Delivery::rerouted:
        errf("warning: the journal refused the audit entry (%s); it went to syslog\n", why.c_str());
        break;
    case Delivery::lost:
        errf("warning: audit entry not logged (%s): %s\n", why.c_str(), e.message().c_str());
        break;
    case Delivery::logged:
    case Delivery::no_log: break;
    }
}
