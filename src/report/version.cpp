// The "version" report: bitstream build identity, board variant, bus guard,
// FPGA device DNA and the two soft cores' firmware identity and liveness.
// It reads only the system-information block and the guard.
#include "report.h"

#include "../card/card.h"

#include <array>
#include <cstdio>

namespace {

constexpr uint32_t FW_TAG_REPORTING = 0xE9;  // identity bits 31:24 of reporting firmware
constexpr uint32_t HEARTBEAT_MS = 250;

char hex_digit(uint32_t v) { return "0123456789abcdef"[v & 0xF]; }

}  // namespace

// Eight characters, most significant byte first; trailing spaces and NULs
// are trimmed, nothing else is touched.
void variant_str(uint32_t hi, uint32_t lo, char *out)
{
    for (int i = 0; i < 4; i++) {
        out[i] = static_cast<char>(hi >> (24 - 8 * i));
        out[4 + i] = static_cast<char>(lo >> (24 - 8 * i));
    }
    out[8] = '\0';
    for (int i = 7; i >= 0 && (out[i] == ' ' || out[i] == '\0'); i--)
        out[i] = '\0';
}

void print_dna()
{
    uint32_t status = rd_sys(DNA_STATUS);
    uint32_t width = status & 0xFF;
    if ((status & 0x80000000u) == 0 || width == 0 || width > 96) {
        puts(
            "Device DNA       : not reported (bitstream predates DNA readback, or capture failed)");
        return;
    }
    std::array<uint32_t, 3> w{rd_sys(DNA_W0), rd_sys(DNA_W1), rd_sys(DNA_W2)};
    if (w[0] == 0 && w[1] == 0 && w[2] == 0) {
        puts("Device DNA       : unavailable (read back all-zero)");
        return;
    }
    fputs("Device DNA       : 0x", stdout);
    if (width == 57) {
        // The 57-bit DNA left-aligned in 64 bits, as the capture port shifts
        // it out: the first 14 of its 16 digits, the last two shown as
        // dashes.
        uint64_t v = ((uint64_t(w[1]) << 32) | w[0]) << 7;
        for (int i = 0; i < 14; i++)
            putchar(hex_digit(uint32_t(v >> ((15 - i) * 4))));
        puts("-- (57-bit, DNA << 7)");
        return;
    }
    // Most significant digit first; a top digit above the width is printed
    // whole.
    uint32_t digits = (width + 3) >> 2;
    for (uint32_t i = 0; i < digits; i++) {
        uint32_t p = (digits - 1 - i) * 4;
        putchar(hex_digit(w[p >> 5] >> (p & 31)));
    }
    printf(" (%u-bit)\n", width);
}

// One soft-core line. A core whose firmware reports is sampled twice,
// HEARTBEAT_MS apart, to tell whether it runs.
void print_core(const char *name, bool present, bool trapped, uint32_t id_off, uint32_t git_off,
                uint32_t hb_off)
{
    if (!present) {
        printf("  %-11s: absent\n", name);
        return;
    }
    uint32_t id = rd_sys(id_off);
    if ((id >> 24) != FW_TAG_REPORTING) {
        printf("  %-11s: present, firmware not reporting%s (0x%08x)\n", name,
               trapped ? " [TRAPPED]" : "", id);
        return;
    }
    uint32_t git = rd_sys(git_off);
    uint32_t hb0 = rd_sys(hb_off);
    msleep(HEARTBEAT_MS);
    uint32_t hb1 = rd_sys(hb_off);
    const char *state = trapped ? "TRAPPED" : hb0 == hb1 ? "no heartbeat" : "alive";
    printf("  %-11s: %-12s fw %u.%u  git %07x%s  (hb %u)\n", name, state, (id >> 8) & 0xFF,
           id & 0xFF, git & 0x0FFFFFFF, (git & 0x80000000u) != 0 ? "+dirty" : "", hb1);
}

void cmd_version()
{
    uint32_t design = rd_sys(DESIGN_VERSION);
    uint32_t var_hi = rd_sys(VARIANT_HI);
    uint32_t var_lo = rd_sys(VARIANT_LO);
    uint32_t commit = rd_sys(BUILD_COMMIT);
    uint32_t date = rd_sys(BUILD_DATE);
    uint32_t time = rd_sys(BUILD_TIME);
    uint32_t flags = rd_sys(BUILD_FLAGS);
    uint32_t cores = rd_sys(CORE_FLAGS);

    char variant[9];
    variant_str(var_hi, var_lo, variant);

    printf("Design version   : 0x%08x\n", design);
    printf("Board / variant  : %s\n", variant[0] != '\0' ? variant : "(unset)");
    printf("Bitstream commit : %08x%s\n", commit, (flags & 2) != 0 ? " +dirty" : "");
    // Each decimal digit is stored as one hexadecimal digit, so hexadecimal
    // conversions show the date and time as written.
    printf("Bitstream built  : %04x-%02x-%02x %02x:%02x:%02x UTC\n", date >> 16, (date >> 8) & 0xFF,
           date & 0xFF, (time >> 16) & 0xFF, (time >> 8) & 0xFF, time & 0xFF);
    printf("Build type       : %s\n", (flags & 1) != 0 ? "release" : "debug");
    print_bus_guard(true);
    print_dna();
    puts("Softcores:");

    struct Core {
        const char *name;
        uint32_t present_bit, trapped_bit, id_off, git_off, hb_off;
    };
    constexpr std::array<Core, 2> core{{
        {"BRU", 0x1, 0x100, CORE0_ID, CORE0_GIT, CORE0_HEARTBEAT},
        {"SELK", 0x2, 0x200, CORE1_ID, CORE1_GIT, CORE1_HEARTBEAT},
    }};
    for (const Core &c : core)
        print_core(c.name, (cores & c.present_bit) != 0, (cores & c.trapped_bit) != 0, c.id_off,
                   c.git_off, c.hb_off);
}
