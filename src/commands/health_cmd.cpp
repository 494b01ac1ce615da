// "health": every card (or the one -D selects) gathered read-only, judged,
// and rendered as plugin text or one JSON document; the exit status is the
// worst verdict by the monitoring-plugin convention.
#include "commands.h"

#include "../card/card.h"
#include "../config/config.h"
#include "../front/front.h"
#include "../health/health.h"
#include "../json/json_health.h"
#include "../text/text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// A temperature limit: a finite decimal number of degrees C.
bool parse_limit(const char *opt, const char *s, std::optional<double> &out)
{
    char *end = nullptr;
    double v = s[0] != '\0' ? strtod(s, &end) : NAN;
    if (end == nullptr || *end != '\0' || !std::isfinite(v)) {
        errf("health: %s takes a temperature in degrees C, not '%s'\n", opt, printable(s).c_str());
        return false;
    }
    out = v;
    return true;
}

}  // namespace

bool parse_health(int argc, char **argv, Request &req)
{
    for (int i = 0; i < argc; i++) {
        std::string_view a = argv[i];
        const char *opt = a.starts_with("--temp-warn")   ? "--temp-warn"
                          : a.starts_with("--temp-crit") ? "--temp-crit"
                                                         : nullptr;
        std::string_view o = opt != nullptr ? opt : "";
        const char *value = nullptr;
        if (opt != nullptr && a == o) {
            if (i + 1 >= argc) {
                errf("health: %s needs a temperature in degrees C\n", opt);
                return false;
            }
            value = argv[++i];
        } else if (opt != nullptr && a.size() > o.size() && a[o.size()] == '=') {
            value = argv[i] + o.size() + 1;
        } else {
            errf("health: unknown argument '%s'\n", printable(argv[i]).c_str());
            errf("hint: health [--temp-warn C] [--temp-crit C]\n");
            return false;
        }
        if (!parse_limit(opt, value, o == "--temp-warn" ? req.temp_warn : req.temp_crit))
            return false;
    }
    if (req.temp_warn && req.temp_crit && *req.temp_warn > *req.temp_crit) {
        errf("health: --temp-warn %g is above --temp-crit %g\n", *req.temp_warn, *req.temp_crit);
        return false;
    }
    return true;
}

int run_health(const Request &req)
{
    HealthReport r;
    std::vector<std::string> nodes = health_nodes();
    if (nodes.empty())
        r.none_reason =
            std::string("no card found: no ") + dev_dir() + "/zt-olk<N> node is present";
    HealthLimits limits{req.temp_warn, req.temp_crit};
    for (const HealthReading &reading : gather_health(nodes)) {
        // Desired-state wiring point: the card's desired state (config_for
        // of the loaded file) goes here; none yet.
        const Desired *desired = nullptr;
        r.cards.push_back(evaluate(reading, limits, desired));
    }
    if (!g_json)
        return print_health(r);
    json_health(r);
    return health_exit(r);
}
