// The control commands: the action with the checked request, then its report
// rendered as the text line or the JSON document.
#include "commands.h"

#include "../audit/audit.h"
#include "../card/card.h"
#include "../control/control.h"
#include "../render/json/json_control.h"
#include "../render/text/text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string fmt(const char *f, uint32_t a, uint32_t b = 0)
{
    char s[96];
    snprintf(s, sizeof s, f, a, b);
    return s;
}

int toggle(const Context &ctx, AuditKind kind, uint32_t bit, const Request &req)
{
    ToggleReport r = toggle_bit(*ctx.card, bit, req.given, req.on);
    if (r.refused)
        return 1;
    audit_describe(kind, std::string(r.command) +
                             ((r.ctrl_before & bit) != 0 ? " on -> " : " off -> ") +
                             (r.on ? "on" : "off"));
    render(ctx, r, print_toggle, json_toggle);
    warn_unsafe(r.ctrl, r.bit);
    return 0;
}

int setting(const Context &ctx, const char *command, uint32_t off, const Request &req)
{
    SettingReport r = write_setting(*ctx.card, command, off, req.value);
    if (off == QRNG_MASK)
        audit_describe(AuditKind::mask, fmt("mask set to 0x%04x", r.value));
    else if (off == CTRL)
        audit_describe(AuditKind::ctrl, fmt("ctrl set to 0x%08x", r.value));
    else
        audit_describe(AuditKind::standby, fmt("standby set to %u", r.value));
    return render(ctx, r, print_setting, json_setting);
}

int run_state(const Context &ctx, CtrlRmwReport r)
{
    if (r.refused)
        return 1;
    audit_describe(AuditKind::run_state,
                   r.command + fmt(" (ctrl 0x%08x -> 0x%08x)", r.ctrl_before, r.ctrl));
    return render(ctx, r, print_ctrl_rmw, json_ctrl_rmw);
}

}  // namespace

int run_warmup(const Context &ctx, const Request &req)
{
    InitReport r;
    r.command = ctx.word == "warmup" ? "warmup" : "init";
    r.mask = req.value;
    r.standby = req.value2;
    // With -j nothing is printed until the one document at the end. A
    // mapping that goes away partway ends the sequence there; the document
    // still gives the writes made, then the error line follows. The report is
    // fixed-size, so the jump out of the sequence leaks nothing.
    int status = 1;
    auto warmup = [&] { status = kav_warmup(*ctx.card, r, !ctx.json()); };
    bool whole = bus_guarded_call(warmup);
    if (!whole)
        r.outcome = InitOutcome::mapping_gone;
    if (r.refused)
        return 1;
    audit_describe(AuditKind::init, std::string(r.command) +
                                        fmt(" mask=0x%08x standby=%u: ", r.mask, r.standby) +
                                        init_outcome_name(r.outcome));
    audit_outcome(init_outcome_name(r.outcome));
    if (ctx.json())
        json_init(r, ctx.node.c_str());
    else
        print_init(r);
    return whole ? status : mapping_gone(ctx);
}

int run_enable(const Context &ctx, const Request &)
{
    return run_state(ctx, kav_enable(*ctx.card));
}
int run_start(const Context &ctx, const Request &) { return run_state(ctx, kav_start(*ctx.card)); }
int run_stop(const Context &ctx, const Request &) { return run_state(ctx, kav_stop(*ctx.card)); }
int run_modreset(const Context &ctx, const Request &)
{
    return run_state(ctx, kav_modreset(*ctx.card));
}

int run_mask(const Context &ctx, const Request &req)
{
    return setting(ctx, "mask", QRNG_MASK, req);
}
int run_ctrl(const Context &ctx, const Request &req)
{
    setting(ctx, "ctrl", CTRL, req);
    // DRBG or filter off matter only where the value leaves the block
    // generating; zero-output and debug mode always.
    uint32_t touched = DEBUG_ZERO | DEBUG;
    if ((req.value & (KAV_ENABLE | KAV_START | MODULE_RESET)) == (KAV_ENABLE | KAV_START))
        touched |= DRBG_EN | FILTER_EN;
    warn_unsafe(req.value, touched);
    return 0;
}
int run_standby(const Context &ctx, const Request &req)
{
    return setting(ctx, "standby", SPI_STANDBY, req);
}

int run_drbg(const Context &ctx, const Request &req)
{
    return toggle(ctx, AuditKind::drbg, DRBG_EN, req);
}
int run_filter(const Context &ctx, const Request &req)
{
    return toggle(ctx, AuditKind::filter, FILTER_EN, req);
}
int run_zero(const Context &ctx, const Request &req)
{
    return toggle(ctx, AuditKind::zero, DEBUG_ZERO, req);
}
int run_debug(const Context &ctx, const Request &req)
{
    return toggle(ctx, AuditKind::debug, DEBUG, req);
}

int run_ratio(const Context &ctx, const Request &req)
{
    RatioReport r = set_ratio(*ctx.card, req.given, req.value);
    if (req.given)
        audit_describe(AuditKind::ratio, fmt("ratio set to %u (card reports %u)", r.requested,
                                             drbg_info_fields(r.drbg_info).ratio));
    return render(ctx, r, print_ratio, json_ratio);
}

int run_spi(const Context &ctx, const Request &req)
{
    SpiReport r = spi_command(*ctx.card, req.value, req.value2, req.value3);
    char what[96];
    snprintf(what, sizeof what, "spi mask=0x%04x addr=0x%04x val=0x%04x", r.mask, r.addr, r.value);
    audit_describe(AuditKind::spi, what);
    return render(ctx, r, print_spi, json_spi);
}
