// The control commands: the action with the checked request, then its report
// rendered as the text line or the JSON document.
#include "commands.h"

#include "../card/card.h"
#include "../control/control.h"
#include "../front/front.h"
#include "../json/json_control.h"

#include <cstring>

namespace {

template <class R>
int render(const R &r, void (*text)(const R &), void (*json)(const R &))
{
    if (g_json)
        json(r);
    else
        text(r);
    return 0;
}

int toggle(uint32_t bit, const Request &req)
{
    return render(toggle_bit(bit, req.given, req.on), print_toggle, json_toggle);
}

int setting(const char *command, uint32_t off, const Request &req)
{
    return render(write_setting(command, off, req.value), print_setting, json_setting);
}

}  // namespace

int run_warmup(const Request &req)
{
    InitReport r;
    r.command = g_cmd != nullptr && strcmp(g_cmd, "warmup") == 0 ? "warmup" : "init";
    r.mask = req.value;
    r.standby = req.value2;
    // With -j nothing is printed until the one document at the end. A
    // mapping that goes away partway ends the sequence there; the document
    // still gives the writes made, then the error line follows. The report is
    // fixed-size, so the jump out of the sequence leaks nothing.
    int status = 1;
    auto warmup = [&r, &status] { status = kav_warmup(r, !g_json); };
    bool whole = bus_guarded_call(warmup);
    if (!whole)
        r.outcome = InitOutcome::mapping_gone;
    if (g_json)
        json_init(r);
    else
        print_init(r);
    return whole ? status : mapping_gone();
}

int run_enable(const Request &) { return render(kav_enable(), print_ctrl_rmw, json_ctrl_rmw); }
int run_start(const Request &) { return render(kav_start(), print_ctrl_rmw, json_ctrl_rmw); }
int run_stop(const Request &) { return render(kav_stop(), print_ctrl_rmw, json_ctrl_rmw); }
int run_modreset(const Request &) { return render(kav_modreset(), print_ctrl_rmw, json_ctrl_rmw); }

int run_mask(const Request &req) { return setting("mask", QRNG_MASK, req); }
int run_ctrl(const Request &req) { return setting("ctrl", CTRL, req); }
int run_standby(const Request &req) { return setting("standby", SPI_STANDBY, req); }

int run_drbg(const Request &req) { return toggle(DRBG_EN, req); }
int run_filter(const Request &req) { return toggle(FILTER_EN, req); }
int run_zero(const Request &req) { return toggle(DEBUG_ZERO, req); }
int run_debug(const Request &req) { return toggle(DEBUG, req); }

int run_ratio(const Request &req)
{
    return render(set_ratio(req.given, req.value), print_ratio, json_ratio);
}

int run_spi(const Request &req)
{
    return render(spi_command(req.value, req.value2, req.value3), print_spi, json_spi);
}
