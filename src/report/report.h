// Reports: quick queries, status, build identity, bus guard, host counters.
//
// Each report is gathered once from the card into a plain structure, in the
// register order its text has always had, and then rendered by format: the
// text printers (render/text/text.h) or the JSON documents (render/json).
// Nothing renders by reading the card again.
#pragma once

#include "../card/card.h"
#include "../temp/temp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Sources a report covers: the card's count, at most MAX_SOURCES.
constexpr uint32_t shown_sources(uint32_t n) { return n < MAX_SOURCES ? n : MAX_SOURCES; }

// ---- Host bus guard ---------------------------------------------------------
struct GuardReport {
    bool present = false;  // GUARD_MAGIC reads the magic value
    uint32_t unmapped = 0;
    uint32_t no_response = 0;
    bool last_read = false;  // GUARD_LAST_ADDR is read only when a count is non-zero
    uint32_t last_addr = 0;  // bits 19:0 of GUARD_LAST_ADDR
};
GuardReport gather_bus_guard(const Card &card);

// ---- One-register queries ---------------------------------------------------
struct RateReport {
    // The node read, for the warning about a card that is not answering
    // (the card value outlives the report).
    const char *node = "";
    uint32_t num_sources = 0;
    uint64_t rates = 0;      // rate word: byte i for source i
    bool answering = false;  // the source count is not all ones
};
RateReport gather_rate(const Card &card);
// The warning for a card that is not answering; the exit status.
int rate_exit(const RateReport &r);

struct ReadyReport {
    uint32_t status = 0;  // STATUS
};
inline bool ready_answering(const ReadyReport &r) { return r.status != 0xFFFFFFFFu; }
ReadyReport gather_ready(const Card &card);
// The hint for a card that is not answering, on standard error; the exit
// status.
int ready_exit(const ReadyReport &r);

struct DdrReport {
    // The node read, for the warning about a card that is not answering
    // (the card value outlives the report).
    const char *node = "";
    uint32_t write_ptr = 0;  // DDR_WRITE_PTR, in 32-bit words
    bool answering = false;  // the pointer is not all ones
};
DdrReport gather_ddr(const Card &card);
int ddr_exit(const DdrReport &r);

// ---- Status -------------------------------------------------------------------
// Bytes host programs read through the driver, from its sysfs counters.
struct HostTotal {
    const char *node = "";  // the node whose counters these are
    bool present = false;   // entropy_bytes holds a count
    uint64_t bytes = 0;
    bool backend_known = false;  // entropy_backend has a first line
    char backend[32] = {};       // that line, cut to 31 bytes, as read
};
HostTotal gather_host_total(const Card &card);

struct SourceCounters {
    uint32_t filtered = 0;  // FILT_COUNT(i)
    uint32_t queried = 0;   // QUERY_COUNT(i)
};

struct StatusReport {
    // The node read, for the warning about a card that is not answering
    // (the card value outlives the report).
    const char *node = "";
    uint32_t num_sources = 0;
    uint64_t rates = 0;
    uint32_t write_ptr = 0;
    uint32_t status = 0;
    uint32_t hw_version = 0;
    TempReading temp;
    uint32_t ctrl = 0;
    HostTotal host;
    uint32_t host_lock = 0;
    uint32_t checksum = 0;
    GuardReport guard;
    uint32_t drbg_info = 0;
    // Sources 0 .. shown_sources(num_sources) - 1.
    std::array<SourceCounters, MAX_SOURCES> counters{};
    bool answering = false;  // qrng_answers
};
// The one rule by which a card answers: the QRNG block's STATUS and
// HW_VERSION do not both read all ones.
inline bool qrng_answers(uint32_t status, uint32_t hw_version)
{
    return !(all_ones(status) && all_ones(hw_version));
}
StatusReport gather_status(const Card &card);
int status_exit(const StatusReport &r);

// ---- Version ------------------------------------------------------------------
enum class DnaState : uint8_t {
    not_reported,  // not captured, or a width of 0 or above 96
    all_zero,      // captured, but every word reads 0
    ok,
};
struct DnaReport {
    uint32_t status = 0;  // DNA_STATUS: bit 31 captured, bits 7:0 width
    DnaState state = DnaState::not_reported;
    uint32_t width = 0;               // bits, when the status is valid
    std::array<uint32_t, 3> words{};  // DNA_W0..W2, read when the status is valid
};
DnaReport gather_dna(const Card &card);
// The DNA's low `width` bits as lowercase hexadecimal, most significant digit
// first, (width + 3) / 4 digits, NUL-terminated; out holds at least 25 bytes.
// Only for DnaState::ok.
void dna_hex(const DnaReport &d, char *out);

enum class CoreState : uint8_t {
    absent,
    not_reporting,  // fitted, but the identity word lacks the reporting tag
    alive,          // heartbeat moved between two samples
    no_heartbeat,
    trapped,    // reporting firmware with the trapped flag set
    unsampled,  // reporting, heartbeat read once: liveness not known
};
struct CoreReport {
    const char *name = "";
    bool present = false;
    bool trapped = false;
    CoreState state = CoreState::absent;
    uint32_t id = 0;   // read when present
    uint32_t git = 0;  // these three when the firmware reports
    uint32_t hb0 = 0;
    uint32_t hb1 = 0;  // the second heartbeat sample, the one shown
};

constexpr uint32_t FW_TAG_REPORTING = 0xE9;  // identity bits 31:24 of reporting firmware
constexpr uint32_t HEARTBEAT_MS = 250;

// The two soft cores: their names, their bits in CORE_FLAGS and their
// registers in the system-information block. Names are held, not pointed
// to: no relocation at start-up.
struct SoftCoreSlot {
    char name[5];   // as the reports show it
    char label[6];  // in health's findings
    uint32_t present_bit, trapped_bit, id_off, git_off, hb_off;
};
inline constexpr std::array<SoftCoreSlot, 2> SOFT_CORES{{
    {"BRU", "core0", 0x1, 0x100, CORE0_ID, CORE0_GIT, CORE0_HEARTBEAT},
    {"SELK", "core1", 0x2, 0x200, CORE1_ID, CORE1_GIT, CORE1_HEARTBEAT},
}};

// A fitted core whose identity word carries the reporting firmware's tag:
// its commit and heartbeat were read.
inline bool core_reports(const CoreReport &c)
{
    return c.present && (c.id >> 24) == FW_TAG_REPORTING;
}

// The core of slot s, its presence and trap from the CORE_FLAGS word
// core_flags. A core whose firmware reports is sampled twice, 250 ms apart;
// without sample its heartbeat is read once (hb0 = hb1) and its liveness is
// left to the caller, which compares two snapshots (see snapshot.h).
CoreReport gather_core(const Card &card, const SoftCoreSlot &s, uint32_t core_flags,
                       bool sample = true);

// The BCD build date and time (each decimal digit one hexadecimal digit:
// yyyy in date 31:16, mm 15:8, dd 7:0; hh in time 23:16, mm 15:8, ss 7:0)
// as written on the card: "yyyy-mm-dd hh:mm:ss UTC", or with rfc3339
// "yyyy-mm-ddThh:mm:ssZ". out holds at least 32 bytes; returns out.
char *build_stamp(uint32_t date, uint32_t time, bool rfc3339, char *out, size_t size);
// Every digit decimal and every field in range (not an unset or garbled
// word).
bool build_stamp_valid(uint32_t date, uint32_t time);

struct VersionReport {
    // The node read, for the warning about a card that is not answering
    // (the card value outlives the report).
    const char *node = "";
    uint32_t design = 0;
    uint32_t variant_hi = 0;
    uint32_t variant_lo = 0;
    uint32_t commit = 0;
    uint32_t date = 0;   // BCD: yyyy in 31:16, mm in 15:8, dd in 7:0
    uint32_t time = 0;   // BCD: hh in 23:16, mm in 15:8, ss in 7:0
    uint32_t flags = 0;  // bit 0 release, bit 1 modified tree
    uint32_t core_flags = 0;
    char variant[9] = {};  // variant_str of the two words
    GuardReport guard;
    DnaReport dna;
    std::array<CoreReport, 2> cores{};
    bool answering = false;  // DESIGN_VERSION is not all ones
};
// heartbeat_sample false: no 250 ms heartbeat sample (see gather_core).
VersionReport gather_version(const Card &card, bool heartbeat_sample = true);
int version_exit(const VersionReport &r);

void variant_str(uint32_t hi, uint32_t lo, char *out);

// ---- List of cards --------------------------------------------------------------
// One node: mapped read-only, then the variant words, the DNA, STATUS and the
// temperature, in that order.
struct ListEntry {
    bool has_index = false;  // the node's name is zt-olk<N>
    uint32_t index = 0;
    std::string node;
    bool maps = false;
    std::string error;  // why it does not map; composed text, outside bytes escaped
    // Mapped, but the mapping went away while it was read: the fields below
    // are not to be shown.
    bool mapping_gone = false;
    char variant[9] = {};
    DnaReport dna;
    uint32_t status = 0;
    TempReading temp;
    // Read to the end, and STATUS is not all ones.
    bool answering = false;
};
struct ListReport {
    std::vector<ListEntry> cards;  // in numeric order of N
    // When nothing is listed: the node a device option named (empty when
    // none was named), and the zt-olk<N> nodes that are present.
    std::string missing;
    std::vector<std::string> present;
};
ListEntry gather_list_entry(const std::string &node);
// Every node present, or only chosen when a device option named one.
ListReport gather_list(const std::string &chosen);
// The failure on standard error; returns the exit status: 1 when no card is
// listed, or, after one warning line per card, when a listed card is not
// answering (it reads all ones, or its mapping went away while it was read).
int list_exit(const ListReport &r);

// Root under which the driver's per-node attribute directories live:
// /sys/class/misc in the tool; tests point it elsewhere at link time.
const char *sysfs_root();
// A node's attribute directory: sysfs_root(), '/', and the node's name (the
// text after the last '/' of its path; no link is resolved).
std::string sysfs_dir(std::string_view node);
// Reads of one node's attributes; the path buffer is reused by every read.
class SysfsAttrs {
  public:
    explicit SysfsAttrs(std::string_view node);
    // One unsigned decimal number at the start of the attribute; out is
    // written only on success.
    bool u64(const char *name, uint64_t &out);
    // The attribute's first line, cut to size - 1 characters, without newline.
    bool str(const char *name, char *buf, size_t size);

  private:
    int open_attr(const char *name);
    // The node's name; empty when it has none a directory could carry (a
    // path ending in '/', a name longer than a file name can be).
    char name_[256];
};
// n with decimal SI units ("999 B", "1.00 kB", ...); returns buf.
char *si_bytes(uint64_t n, char *buf, size_t size);
