// The "status" report's gather: the whole state of the card, for one screen.
// It only reads: the five registers of the snapshot first, then the rest in
// the order of the report's lines. The renderers are in render/.
#include "report.h"

#include "../card/card.h"
#include "../temp/temp.h"
#include "../text/text.h"

#include <cstdio>

[[gnu::hot]] HostTotal gather_host_total(const Card &card)
{
    HostTotal h;
    h.node = card.node().c_str();
    SysfsAttrs attrs(card.node());
    h.present = attrs.u64("entropy_bytes", h.bytes);
    if (h.present)
        h.backend_known = attrs.str("entropy_backend", h.backend, sizeof h.backend);
    if (!h.backend_known)
        h.backend[0] = '\0';
    return h;
}

[[gnu::hot]] StatusReport gather_status(const Card &card)
{
    StatusReport r;
    r.node = card.node().c_str();
    r.num_sources = card.rd(NUM_SOURCES);
    r.rates = read_rate_word(card);
    r.write_ptr = card.rd(DDR_WRITE_PTR);
    r.status = card.rd(STATUS);
    r.hw_version = card.rd(HW_VERSION);
    r.temp = read_fpga_temp(card);
    r.ctrl = card.rd(CTRL);
    r.host = gather_host_total(card);
    r.host_lock = card.rd(HOST_LOCK);
    r.checksum = card.rd(CHECKSUM);
    r.guard = gather_bus_guard(card);
    r.drbg_info = card.rd(DRBG_INFO);
    // Source 6's filtered count lives at the DRBG_INFO address and is read
    // there again.
    for (uint32_t i = 0; i < shown_sources(r.num_sources); i++) {
        r.counters[i].filtered = card.rd(FILT_COUNT(i));
        r.counters[i].queried = card.rd(QUERY_COUNT(i));
    }
    r.answering = qrng_answers(r.status, r.hw_version);
    return r;
}

[[gnu::hot]] int status_exit(const StatusReport &r)
{
    if (r.answering)
        return 0;
    return warn_not_answering(r.node, "STATUS", r.status);
}
