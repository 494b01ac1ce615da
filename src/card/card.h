// Card access: the register map, the card value (a mapped node with its four
// register windows and accessors), node enumeration and the timing
// primitives.
//
// card_open, the accessors, card_unmap, msleep and mono_now form the card
// seam: the shipped binary links access_mmap.cpp (real mapping, nanosleep,
// CLOCK_MONOTONIC); the tests link a fake card instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Mapping and windows -------------------------------------------------
constexpr uint32_t BAR_MAP_SIZE = 0x80000;  // 512 KiB mapped from offset 0

constexpr uint32_t WIN_GUARD = 0x00000;
constexpr uint32_t WIN_SYSMON = 0x18000;
constexpr uint32_t WIN_QRNG = 0x30000;
constexpr uint32_t WIN_SYSINFO = 0x50000;

// ---- QRNG control block (read meaning / write meaning) --------------------
constexpr uint32_t CTRL = 0x00;
constexpr uint32_t HW_VERSION = 0x04;     // read
constexpr uint32_t QRNG_MASK = 0x04;      // write
constexpr uint32_t NUM_SOURCES = 0x08;    // read
constexpr uint32_t SPI_STANDBY = 0x08;    // write
constexpr uint32_t DDR_WRITE_PTR = 0x0C;  // read
constexpr uint32_t SPI_DATA = 0x0C;       // write
constexpr uint32_t STATUS = 0x10;         // read
constexpr uint32_t SPI_MASK = 0x10;       // write
constexpr uint32_t RATES_LO = 0x14;
constexpr uint32_t RATES_HI = 0x18;
constexpr uint32_t CHECKSUM = 0x1C;
constexpr uint32_t HOST_LOCK = 0x24;
constexpr uint32_t DRBG_RATIO = 0x3C;  // write (reads as QUERY_COUNT[2])
constexpr uint32_t DRBG_INFO = 0x58;   // read (same address as FILT_COUNT[6])

// The name of a QRNG register a write goes to, as the JSON documents and the
// audit trail give it; "other" for an offset no command writes.
constexpr const char *qrng_write_name(uint32_t off)
{
    switch (off) {
    case CTRL: return "ctrl";
    case QRNG_MASK: return "qrng_mask";
    case SPI_STANDBY: return "spi_standby";
    case SPI_DATA: return "spi_data";
    case SPI_MASK: return "spi_mask";
    case DRBG_RATIO: return "drbg_ratio";
    default: return "other";
    }
}

// DRBG_INFO fields: current generate ratio (bits 3:0), shared DRBG cores
// (bits 7:4), seed width (bits 11:8, in units of 128 bits).
struct DrbgInfo {
    uint32_t ratio;
    uint32_t cores;
    uint32_t seed_bits;
};
constexpr DrbgInfo drbg_info_fields(uint32_t d)
{
    return {d & 0xF, (d >> 4) & 0xF, ((d >> 8) & 0xF) * 128};
}

constexpr uint32_t FILT_COUNT(uint32_t i) { return 0x28 + 8 * i; }
constexpr uint32_t QUERY_COUNT(uint32_t i) { return 0x2C + 8 * i; }

constexpr uint32_t STATUS_READY = 0x80000000u;  // all unmasked sources at rate
// A STATUS word that says the card is ready. All ones is what a read returns
// when nothing answers (the card dropped off the bus): its READY bit means
// nothing.
inline bool status_ready(uint32_t st) { return st != 0xFFFFFFFFu && (st & 0x80000000u) != 0; }
constexpr unsigned RATE_AT = 230;  // rate byte at or above: at rate
constexpr uint32_t MAX_SOURCES = 8;
constexpr uint32_t DDR_RING_WORDS = 0x3000000;

// What every register reads when nothing answers (the card dropped off the
// bus). Each report judges by one register it reads whose all-ones value no
// answering card gives: STATUS, the source count, the DDR write pointer or
// DESIGN_VERSION.
inline bool all_ones(uint32_t w) { return w == 0xFFFFFFFFu; }
// One line on standard error, "warning: NODE is not answering (REG reads
// 0xVALUE)", with the node escaped; returns the exit status, 1. The report
// itself has been printed, as read, before it.
int warn_not_answering(const char *node, const char *reg, uint32_t value);

// CTRL bits
constexpr uint32_t KAV_ENABLE = 0x00000001;
constexpr uint32_t KAV_START = 0x00000002;
constexpr uint32_t MODULE_RESET = 0x00000004;
constexpr uint32_t DRBG_EN = 0x00000008;
constexpr uint32_t FILTER_EN = 0x00000010;
constexpr uint32_t DEBUG_ZERO = 0x40000000;
constexpr uint32_t DEBUG = 0x80000000;

// ---- System-information block (read only) --------------------------------
constexpr uint32_t BUILD_COMMIT = 0x04;
constexpr uint32_t BUILD_DATE = 0x08;
constexpr uint32_t BUILD_TIME = 0x0C;
constexpr uint32_t BUILD_FLAGS = 0x10;
constexpr uint32_t CORE_FLAGS = 0x14;
constexpr uint32_t CORE0_ID = 0x18;
constexpr uint32_t CORE0_GIT = 0x1C;
constexpr uint32_t CORE0_HEARTBEAT = 0x20;
constexpr uint32_t CORE1_ID = 0x24;
constexpr uint32_t CORE1_GIT = 0x28;
constexpr uint32_t CORE1_HEARTBEAT = 0x2C;
constexpr uint32_t DESIGN_VERSION = 0x30;
constexpr uint32_t VARIANT_HI = 0x34;
constexpr uint32_t VARIANT_LO = 0x38;
constexpr uint32_t DNA_W0 = 0x3C;
constexpr uint32_t DNA_W1 = 0x40;
constexpr uint32_t DNA_W2 = 0x44;
constexpr uint32_t DNA_STATUS = 0x48;

constexpr uint32_t FAMILY_TAG_ULTRASCALE = 0xDA;
constexpr uint32_t FAMILY_TAG_7SERIES = 0xD7;

// ---- Host bus guard (read only for this tool) -----------------------------
constexpr uint32_t GUARD_MAGIC = 0x0;
constexpr uint32_t GUARD_COUNTS = 0x4;
constexpr uint32_t GUARD_LAST_ADDR = 0x8;
constexpr uint32_t GUARD_MAGIC_VALUE = 0x5A544744;  // "ZTGD"

// ---- The card --------------------------------------------------------------
enum class CardMode : uint8_t { read_only, read_write };

// One mapped card node: its path, its register windows and the descriptor
// that holds them. Opened by card_open, released when the value goes; a
// value can be moved, not copied. The accessors are the card seam: the tool
// links the real mapping (access_mmap.cpp), the tests a fake card.
class Card {
  public:
    Card() = default;
    Card(std::string node, void *base, int fd, CardMode mode);
    Card(Card &&o) noexcept;
    Card &operator=(Card &&o) noexcept;
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;
    ~Card();

    // The node's path as given (a /dev/zt-olkN node, or a file standing in).
    const std::string &node() const { return node_; }
    // The text after the node's last '/' (the whole path when it has none):
    // its name in sysfs, the metrics and the audit trail.
    std::string_view name() const;
    CardMode mode() const { return mode_; }
    bool mapped() const { return base_ != nullptr; }

    uint32_t rd(uint32_t off) const;
    void wr(uint32_t off, uint32_t val) const;
    uint32_t rd_sys(uint32_t off) const;
    uint32_t rd_sysmon(uint32_t off) const;
    uint32_t rd_guard(uint32_t off) const;

    // Keeps other zt-kav writers of the same node out until the card is
    // released: an advisory exclusive lock (flock) on the open node. Waits
    // while another process holds it; a Ctrl-C still ends the wait.
    void lock() const;
    // Whether the node is still there to be read: its path still names the
    // file behind the mapping, and a regular file still covers the register
    // window (one cut shorter would raise SIGBUS on the next read past its
    // end). Otherwise one line (no newline) in err.
    bool still_there(std::string &err) const;

  private:
    void release();

    std::string node_;
    void *base_ = nullptr;
    int fd_ = -1;
    CardMode mode_ = CardMode::read_only;
    volatile uint32_t *guard_ = nullptr;
    volatile uint32_t *sysmon_ = nullptr;
    volatile uint32_t *qrng_ = nullptr;
    volatile uint32_t *sysinfo_ = nullptr;
};

// Why a node did not open: one line (no newline), and a hint line where one
// helps (empty otherwise).
struct OpenError {
    std::string line;
    std::string hint;
};

// Opens node and maps BAR_MAP_SIZE bytes of it: read-write for read_write;
// read-only otherwise, so that a report cannot change the card even through
// a bug, but read-write after all where the driver turns a read-only open or
// mapping down. A node that is neither a character device nor a regular
// file, or a file shorter than the window, is refused. Nothing is printed:
// on failure the result is empty and err says why (with the group hint when
// permission was denied).
std::optional<Card> card_open(const std::string &node, CardMode mode, OpenError &err);
// The hint for a card node that is not there (given for the default node
// and an index, not a path of the caller's own): the cards present, or
// where there is none, whether the driver is loaded.
std::string missing_node_hint();
// Prints err as card_open gave it on standard error.
void print_open_error(const OpenError &err);

// The folder holding the zt-olk<N> nodes: /dev in the tool.
const char *dev_dir();
// Paths of the zt-olk<N> nodes in dev_dir(), in numeric order of N.
std::vector<std::string> card_nodes();
// The node a device option names: an index N is dev_dir()/zt-olkN, anything
// else the path as given.
std::string card_node_of(std::string_view option);
// The node used when no device option names one.
std::string default_card_node();

// ---- Seam: the node, time -----------------------------------------------------
// Opens path with flags (O_RDONLY or O_RDWR, plus O_SYNC where wanted)
// without ever waiting (O_NONBLOCK), and keeps it only when it is a
// character device or a regular file. Otherwise returns -1 with one line (no
// newline) in err: the system's reason with errno set, or for a file of
// another type (a FIFO, a socket, a folder) its type with errno 0.
int node_open(const char *path, int flags, std::string &err);
// Releases a mapping card_open made (the seam's half of ~Card).
void card_unmap(const std::string &node, void *base, int fd);

// ---- Faults on the mapping ------------------------------------------------
// Installs the SIGBUS handler (again is harmless); a SIGBUS outside every
// bus_guarded call keeps its default action.
void bus_guard_install();
// Runs fn(ctx); a SIGBUS inside it (a node file truncated under the mapping,
// a mapping the driver revoked) ends fn early and gives false. Calls nest: a
// fault ends the innermost. fn must hold nothing a jump out would leak.
bool bus_guarded(void (*fn)(void *), void *ctx);
// The same for a callable object (a lambda) run as f().
template <class F>
bool bus_guarded_call(F &f)
{
    return bus_guarded([](void *p) { (*static_cast<F *>(p))(); }, &f);
}

// One nanosleep; a signal ends it early and it is not resumed.
void msleep(uint32_t ms);
// The whole time, a signal's handler run or not: for a wait the hardware
// needs, which a signal must not cut short.
void msleep_whole(uint32_t ms);
// CLOCK_MONOTONIC reading.
timespec mono_now();

// ---- Built on the accessors -----------------------------------------------
// One SPI command to the QRNG chips: SPI_DATA then SPI_MASK, in that order.
void qrng_write_reg(const Card &c, uint16_t mask, uint16_t addr, uint16_t value);

// Rate word: RATES_HI read first, then RATES_LO.
uint64_t read_rate_word(const Card &c);
inline unsigned rate_byte(uint64_t word, uint32_t i) { return (word >> (8 * i)) & 0xFF; }
// Write pointer in units of 2^20 bytes, 32-bit arithmetic.
inline uint32_t ptr_mb(uint32_t p) { return (p * 4u) >> 20; }
