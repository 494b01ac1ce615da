// Entropy-source control: the bring-up sequence and the single-step commands
// that change card registers. Each action takes values already checked,
// makes its reads and writes, and returns what it read and wrote as a plain
// report (fixed size, nothing allocated); the command renders it with its
// text printer (render/text/text.h) or its JSON document (render/json).
#pragma once

#include "../card/card.h"
#include "../config/config.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// One register write, in the order made.
struct CtrlWrite {
    uint32_t offset = 0;
    uint32_t value = 0;
};

// The writes of one command; the bring-up makes the most (ten).
struct WriteList {
    std::array<CtrlWrite, 12> items{};
    uint32_t n = 0;
};
// Writes a QRNG register and records the write.
void wr_logged(const Card &card, WriteList &l, uint32_t off, uint32_t value);
// One SPI command to the chips (qrng_write_reg), its two writes recorded.
void spi_logged(const Card &card, WriteList &l, uint16_t mask, uint16_t addr, uint16_t value);

// Whether CTRL as read may be the base of a read-modify-write. All ones is
// what a card that is not answering reads, and a word derived from it would
// switch debug, zero-output and the module reset on: such a read is refused
// with one error line naming command and a hint on standard error ("nothing
// written", or with writing false "nothing compared").
bool ctrl_usable(const Card &card, const char *command, uint32_t ctrl, bool writing = true);

// enable, start, stop, modreset: CTRL as read, the writes, CTRL as left.
// refused: CTRL read all ones; nothing was written.
struct CtrlRmwReport {
    const char *command = "";
    bool refused = false;
    uint32_t ctrl_before = 0;
    WriteList writes;
    uint32_t ctrl = 0;
};

// A feature toggle: the bit and whether it is now on.
struct ToggleReport {
    const char *command = "";  // drbg, filter, zero, debug
    bool refused = false;      // CTRL read all ones; nothing written
    uint32_t bit = 0;
    uint32_t ctrl_before = 0;
    bool on = false;
    WriteList writes;
    uint32_t ctrl = 0;
};

// mask, ctrl, standby: one whole-register write, nothing read.
struct SettingReport {
    const char *command = "";
    WriteList writes;
    uint32_t value = 0;
};

// ratio [n]: what was asked and written, and DRBG_INFO read back.
struct RatioReport {
    bool requested_given = false;
    uint32_t requested = 0;
    bool clamped = false;
    WriteList writes;
    uint32_t drbg_info = 0;
};

// spi: the values as given and the two writes.
struct SpiReport {
    uint32_t mask = 0;
    uint32_t addr = 0;
    uint32_t value = 0;
    WriteList writes;
};

enum class InitOutcome : uint8_t {
    ready,
    timeout,
    implausible_source_count,
    no_sources,
    mask_enables_none,
    mapping_gone,  // a bus fault ended the sequence partway
    interrupted,   // SIGINT or SIGTERM: the card left started, not waited for
};

// One step of the CTRL walk: the value written and the sleep after it.
struct InitStep {
    const char *name = "";
    uint32_t ctrl = 0;
    uint32_t sleep_ms = 0;
};

// The bring-up: every write, the CTRL walk, the sources found, the polls
// made, the rate word of the last poll and how it ended.
struct InitReport {
    const char *command = "init";
    bool refused = false;  // CTRL read all ones; nothing written, nothing printed
    uint32_t mask = 0;
    uint32_t standby = 0;
    WriteList writes;
    std::array<InitStep, 5> steps{};
    int32_t num_sources = 0;  // as read; negative is no plausible count
    bool sources_read = false;
    uint32_t polls = 0;
    uint64_t rates = 0;  // rate word of the last poll
    InitOutcome outcome = InitOutcome::timeout;
    int settle_ms = 0;  // computed time of a ready outcome
    int signal = 0;     // interrupted: the signal
};

// The bring-up of r.mask and r.standby (r.command names it: init or
// warmup). CTRL is read first: a card reading all ones is refused
// (r.refused, status 1) before any write. With progress, the text lines are
// printed as the sequence goes and flushed at once: it takes seconds, and a
// journal or a killed run must still show how far it got. Warnings go to
// standard error either way. Returns the exit status: 0 when every enabled
// source came up.
//
// SIGINT and SIGTERM (a unit being stopped) are noted from the first write
// on, not obeyed at once: the CTRL walk and the RNG-mode command run to
// their end (about 3 s, their waits not cut short), so the card is left
// started with its post-processing on, never stopped, disabled or in reset
// halfway; only the wait for the sources to reach rate is given up. The
// outcome is then interrupted, one warning line says so, and the status is
// 128 plus the signal's number, as a shell reports a run a signal ended.
int kav_warmup(const Card &card, InitReport &r, bool progress);
// The outcome's name in the JSON document and the audit trail: "ready", ...
const char *init_outcome_name(InitOutcome o);

// enable, start, stop: one read-modify-write of CTRL. modreset: the reset
// bit pulsed for 100 ms, both writes from the one read.
CtrlRmwReport kav_enable(const Card &card);
CtrlRmwReport kav_start(const Card &card);
CtrlRmwReport kav_stop(const Card &card);
CtrlRmwReport kav_modreset(const Card &card);

// mask, ctrl, standby: value written to the register at off, nothing read.
SettingReport write_setting(const Card &card, const char *command, uint32_t off, uint32_t value);

// A feature toggle (DRBG_EN, FILTER_EN, DEBUG_ZERO, DEBUG): set to on when
// given, flipped otherwise.
ToggleReport toggle_bit(const Card &card, uint32_t bit, bool given, bool on);
// After a command that changed the bits in touched of CTRL, now ctrl: one
// "warning:" line on standard error when zero-output or debug mode is on, or
// DRBG or the filter off, among them; nothing otherwise. With card (a node
// name), the line names it: "warning: zt-olk1: DRBG off: ...", for a run
// that covers several cards.
void warn_unsafe(uint32_t ctrl, uint32_t touched, std::string_view card = {});

// The DRBG ratio: written when given (a value above 8 warns and is clamped
// for the field), then DRBG_INFO read back.
RatioReport set_ratio(const Card &card, bool given, uint32_t requested);

// The raw SPI command; mask at 32 bits as given, address and value 16 bits.
SpiReport spi_command(const Card &card, uint32_t mask, uint32_t addr, uint32_t value);

// ---- Desired state ------------------------------------------------------------
// apply [--check] [--init]: the card compared with its desired state and, unless
// checking, brought to it.
struct ApplyReport {
    std::string name;  // the card's node name (the text after the last '/')
    bool check = false;
    bool init = false;
    bool refused = false;  // CTRL read all ones: nothing written or compared
    InitReport bringup;    // with init: the bring-up with the desired mask and standby
    int init_status = 0;
    bool any_setting = false;  // the file gives this card any setting
    uint32_t ctrl = 0;         // CTRL and DRBG_INFO as read before any change
    uint32_t drbg_info = 0;
    // The settings that differed, in the order compared (ratio, drbg,
    // filter, zero, debug); unless checking each was set as its single
    // command sets it.
    std::vector<SettingDiff> changes;
    // Desired mask and standby: the card cannot report them, so only the
    // bring-up (init) writes them.
    bool mask_given = false;
    bool standby_given = false;
};

// With init, the bring-up first (progress as kav_warmup prints it); then CTRL
// and DRBG_INFO read (CTRL reading all ones: refused, nothing written) and
// each readable setting that differs set through the same register traffic
// as its command (set_ratio, toggle_bit). A setting switched to an unsafe
// mode gets the toggle's warning line (naming the card when named: a run
// over several cards).
ApplyReport apply_desired(const Card &card, const Desired &d, bool check, bool init, bool progress,
                          bool named = false);
