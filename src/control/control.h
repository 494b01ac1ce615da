// Entropy-source control: the bring-up sequence and the single-step commands
// that change card registers. Each command gathers what it read and wrote
// into a plain report (fixed size, nothing allocated) and renders it as its
// text line or, with -j, as one JSON document.
#pragma once

#include <array>
#include <cstdint>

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
void wr_logged(WriteList &l, uint32_t off, uint32_t value);
// One SPI command to the chips (qrng_write_reg), its two writes recorded.
void spi_logged(WriteList &l, uint16_t mask, uint16_t addr, uint16_t value);

// enable, start, stop, modreset: CTRL as read, the writes, CTRL as left.
struct CtrlRmwReport {
    const char *command = "";
    uint32_t ctrl_before = 0;
    WriteList writes;
    uint32_t ctrl = 0;
};

// A feature toggle: the bit and whether it is now on.
struct ToggleReport {
    const char *command = "";  // drbg, filter, zero, debug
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
    uint32_t mask = 0;
    uint32_t standby = 0;
    WriteList writes;
    std::array<InitStep, 5> steps{};
    int32_t num_sources = 0;  // as read; negative is no plausible count
    uint32_t polls = 0;
    uint64_t rates = 0;  // rate word of the last poll
    InitOutcome outcome = InitOutcome::timeout;
    int settle_ms = 0;  // computed time of a ready outcome
};

int kav_warmup(uint32_t mask, uint32_t standby);

void kav_enable();
void kav_start();
void kav_stop();
void cmd_modreset();
// The commands that take arguments check them before touching the card and
// return 1, having written nothing, when one is refused.
int cmd_mask(const char *arg);
int cmd_ctrl(const char *arg);
int cmd_standby(const char *arg);
int cmd_ctrl_bit(const char *label, uint32_t bit, const char *arg);
int cmd_ratio(int argc, char **argv);
int cmd_spi(int argc, char **argv);
