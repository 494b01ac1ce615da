// Weak definitions of the two desired-state routines health relies on, so
// that health links on its own; the desired-state module's own definitions
// take their place wherever it is linked. Same behaviour as declared in
// config.h.
#include "../card/card.h"
#include "../config/config.h"

#include <string>

namespace {

const char *on_off(bool b) { return b ? "on" : "off"; }

}  // namespace

[[gnu::weak]] bool Desired::any_setting() const
{
    return mask || standby || ratio || drbg || filter || zero || debug;
}

[[gnu::weak]] std::vector<SettingDiff> desired_drift(const Desired &d, uint32_t ctrl,
                                                     uint32_t drbg_info)
{
    std::vector<SettingDiff> out;
    uint32_t ratio = drbg_info & 0xF;
    if (d.ratio && *d.ratio != ratio)
        out.push_back({"ratio", std::to_string(ratio), std::to_string(*d.ratio)});
    struct Bit {
        const char *key;
        const std::optional<bool> &want;
        uint32_t mask;
    };
    const Bit bits[] = {{"drbg", d.drbg, DRBG_EN},
                        {"filter", d.filter, FILTER_EN},
                        {"zero", d.zero, DEBUG_ZERO},
                        {"debug", d.debug, DEBUG}};
    for (const Bit &b : bits) {
        bool have = (ctrl & b.mask) != 0;
        if (b.want && *b.want != have)
            out.push_back({b.key, on_off(have), on_off(*b.want)});
    }
    return out;
}
