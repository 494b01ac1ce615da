// The health gather: every node mapped read-only at once, read once, the
// heartbeats of reporting cores read again after one wait shared by all.
#include "health.h"

#include "../card/card.h"
#include "../text/text.h"

#include <cstddef>
#include <optional>

namespace {

struct CoreSlot {
    uint32_t present_bit;
    uint32_t trapped_bit;
    uint32_t id_off;
    uint32_t hb_off;
};
constexpr std::array<CoreSlot, 2> core_slots{{
    {0x001, 0x100, CORE0_ID, CORE0_HEARTBEAT},
    {0x002, 0x200, CORE1_ID, CORE1_HEARTBEAT},
}};

// The first pass over a mapped card. Returns whether a heartbeat wants a
// second read.
bool read_card(const Card &card, HealthReading &r)
{
    r.status = card.rd(STATUS);
    r.hw_version = card.rd(HW_VERSION);
    r.answers = !(r.status == 0xFFFFFFFFu && r.hw_version == 0xFFFFFFFFu);
    if (!r.answers)
        return false;
    r.ctrl = card.rd(CTRL);
    r.num_sources = card.rd(NUM_SOURCES);
    r.rates = read_rate_word(card);
    r.drbg_info = card.rd(DRBG_INFO);
    bool ultrascale = false;
    r.family_known = sysmon_family(card, ultrascale);
    r.temp = read_fpga_temp(card);
    r.guard = gather_bus_guard(card);
    uint32_t flags = card.rd_sys(CORE_FLAGS);
    bool again = false;
    for (size_t k = 0; k < core_slots.size(); k++) {
        HealthCore &c = r.cores[k];
        c.present = (flags & core_slots[k].present_bit) != 0;
        c.trapped = c.present && (flags & core_slots[k].trapped_bit) != 0;
        if (!c.present)
            continue;
        c.reporting = (card.rd_sys(core_slots[k].id_off) >> 24) == FW_TAG_REPORTING;
        if (!c.reporting)
            continue;
        c.hb0 = c.hb1 = card.rd_sys(core_slots[k].hb_off);
        again = again || !c.trapped;
    }
    return again;
}

}  // namespace

std::vector<HealthReading> gather_health(const std::vector<std::string> &nodes)
{
    std::vector<HealthReading> out(nodes.size());
    std::vector<std::optional<Card>> cards(nodes.size());
    std::vector<bool> again(nodes.size());
    bool wait = false;
    for (size_t i = 0; i < nodes.size(); i++) {
        HealthReading &r = out[i];
        r.node = nodes[i];
        r.name = base_name(nodes[i]);
        OpenError err;
        cards[i] = card_open(nodes[i], CardMode::read_only, err);
        if (!cards[i]) {
            r.error = err.line;
            r.hint = err.hint;
            continue;
        }
        r.maps = true;
        again[i] = read_card(*cards[i], r);
        wait = wait || again[i];
    }
    if (wait)
        msleep(HEARTBEAT_MS);
    for (size_t i = 0; i < nodes.size(); i++) {
        if (!cards[i] || !again[i])
            continue;
        for (size_t k = 0; k < core_slots.size(); k++) {
            HealthCore &c = out[i].cores[k];
            if (c.reporting && !c.trapped) {
                c.hb1 = cards[i]->rd_sys(core_slots[k].hb_off);
                c.sampled = true;
            }
        }
    }
    return out;
}
