// One card at one instant: the status report and the build identity, read
// once, which status, health and metrics share. Liveness compares two
// instants: the snapshot's pulse (heartbeats, DDR write pointer) and the
// same read again later, a wait after it (health) or at the next write
// (the metrics service).
#pragma once

#include "report.h"

#include <array>
#include <cstdint>

struct CardSnapshot {
    StatusReport status;
    // Without the heartbeat wait: each reporting core's heartbeat read once.
    VersionReport version;
};
// The status report's reads in its order, then the build identity's.
void gather_snapshot(const Card &card, CardSnapshot &s);
// The QRNG block answers (qrng_answers).
inline bool snapshot_answers(const CardSnapshot &s)
{
    return qrng_answers(s.status.status, s.status.hw_version);
}
// DESIGN_VERSION names a family with a system monitor.
bool snapshot_family_known(const CardSnapshot &s);

// What moves while a card works: the heartbeats of its reporting cores and
// the DDR write pointer.
struct CardPulse {
    std::array<uint32_t, 2> hb{};  // 0 for a core that does not report
    uint32_t write_ptr = 0;
};
CardPulse pulse_of(const CardSnapshot &s);
// Reads the pulse of a card again: the heartbeat of each core the snapshot
// found reporting and not trapped, in the order of SOFT_CORES.
CardPulse read_pulse(const Card &card, const CardSnapshot &s);

// Two pulses compared.
struct Liveness {
    bool known = false;  // a second pulse was read
    std::array<bool, 2> beating{};
};
Liveness liveness(const CardPulse &before, const CardPulse &after);
