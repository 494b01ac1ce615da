// The health gather: every node mapped read-only at once, read once, the
// heartbeats of reporting cores read again after one wait shared by all.
#include "health.h"

#include "../card/card.h"
#include "../front/front.h"

#include <cstddef>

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

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first pass over a mapped card. Returns whether a heartbeat wants a
// second read.
bool read_card(HealthReading &r)
{
    r.status = rd(STATUS);
    r.hw_version = rd(HW_VERSION);
    r.answers = !(r.status == 0xFFFFFFFFu && r.hw_version == 0xFFFFFFFFu);
    if (!r.answers)
        return false;
    r.ctrl = rd(CTRL);
    r.num_sources = rd(NUM_SOURCES);
    r.rates = read_rate_word();
    r.drbg_info = rd(DRBG_INFO);
    bool ultrascale = false;
    r.family_known = sysmon_family(ultrascale);
    r.temp = read_fpga_temp();
    r.guard = gather_bus_guard();
    uint32_t flags = rd_sys(CORE_FLAGS);
    bool again = false;
    for (size_t k = 0; k < core_slots.size(); k++) {
        HealthCore &c = r.cores[k];
        c.present = (flags & core_slots[k].present_bit) != 0;
        c.trapped = c.present && (flags & core_slots[k].trapped_bit) != 0;
        if (!c.present)
            continue;
        c.reporting = (rd_sys(core_slots[k].id_off) >> 24) == FW_TAG_REPORTING;
        if (!c.reporting)
            continue;
        c.hb0 = c.hb1 = rd_sys(core_slots[k].hb_off);
        again = again || !c.trapped;
    }
    return again;
}

}  // namespace

std::vector<std::string> health_nodes()
{
    if (zt_dev_chosen())
        return {g_zt_dev};
    return card_node_paths();
}

std::vector<HealthReading> gather_health(const std::vector<std::string> &nodes)
{
    struct Mapped {
        void *base = nullptr;
        int fd = -1;
        bool again = false;
    };
    std::vector<HealthReading> out(nodes.size());
    std::vector<Mapped> maps(nodes.size());
    bool wait = false;
    for (size_t i = 0; i < nodes.size(); i++) {
        HealthReading &r = out[i];
        r.node = nodes[i];
        r.name = base_name(nodes[i]);
        char err[512];
        maps[i].base = map_node(nodes[i].c_str(), &maps[i].fd, err, sizeof err);
        if (maps[i].base == nullptr) {
            r.error = err;
            continue;
        }
        r.maps = true;
        set_windows(maps[i].base);
        maps[i].again = read_card(r);
        wait = wait || maps[i].again;
    }
    if (wait)
        msleep(HEARTBEAT_MS);
    for (size_t i = 0; i < nodes.size(); i++) {
        if (maps[i].base == nullptr)
            continue;
        if (maps[i].again) {
            set_windows(maps[i].base);
            for (size_t k = 0; k < core_slots.size(); k++) {
                HealthCore &c = out[i].cores[k];
                if (c.reporting && !c.trapped) {
                    c.hb1 = rd_sys(core_slots[k].hb_off);
                    c.sampled = true;
                }
            }
        }
        unmap_bar(maps[i].base, maps[i].fd);
    }
    return out;
}
