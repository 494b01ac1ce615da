// The commands' run steps: each composes the gather (or the control action,
// which returns its report) with the renderer the output format chose: the
// module's text printer or the JSON writer. The application layer checks
// the arguments into a Request, opens the card the row asks for and calls
// the run step with the run's Context.
#pragma once

#include "assess_cmd.h"
#include "../card/card.h"
#include "../config/config.h"
#include "../sample/sample.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Format : uint8_t { text, json };

// Everything a command runs with besides its own request: what the command
// line chose, and what the application layer opened or read for it.
struct Context {
    // The program name as invoked, for messages.
    std::string_view prog = "zt-kav";
    Format format = Format::text;
    // The command word as typed ("init", "warmup", ...), for messages.
    std::string_view word;
    // The node the device option named, or the default node.
    std::string node = default_card_node();
    // Whether a device option named the node (list, health, metrics and
    // apply then cover that node only, not every node present).
    bool node_chosen = false;
    // The card, for rows that open one; null otherwise.
    const Card *card = nullptr;
    // The desired-state file as read, for rows that read it; null otherwise.
    const Config *desired = nullptr;
    // The file the desired state comes from (--config, or the default).
    const char *config_path = CONFIG_DEFAULT_PATH;
    bool config_chosen = false;

    bool json() const { return format == Format::json; }
};

// What a command's arguments say, checked. Each command uses the fields its
// comment names; the rest keep their defaults.
struct Request {
    uint32_t value = 0;    // mask, ctrl, standby: the word; ratio; init: mask; spi: mask
    uint32_t value2 = 0;   // init: standby cycles; spi: address
    uint32_t value3 = 0;   // spi: value
    bool given = false;    // toggles and ratio: the argument was given
    bool on = false;       // toggles: its setting
    double secs = 0.0;     // monitor, throughput, metrics --textfile: the interval
    bool verbose = false;  // temp: -v
    bool check = false;    // apply: --check, compare only
    bool init = false;     // apply: --init, the bring-up first
    // apply without -D: every node present, each opened (and, writing,
    // locked) by the run step itself rather than by the dispatch.
    bool every = false;
    // A writing command that this time only reads (ratio without argument,
    // apply --check): opened read-only, no lock taken.
    bool read_only = false;
    // health: the temperature limits given, degrees C.
    std::optional<double> temp_warn;
    std::optional<double> temp_crit;
    // health -t: the time limit in seconds (0: none).
    unsigned timeout_s = 0;
    // metrics --textfile: the file.
    const char *textfile = nullptr;
    // health and metrics --sample BYTES: test that many of the card's output
    // bytes (with --min-entropy and, for health, -t); bytes 0: not asked.
    // entropy: BYTES, --from, --min-entropy and -t.
    SampleArgs sample = no_sample();
    // assess: its arguments.
    AssessArgs assess;
};

// A report rendered as the format asks: the module's text printer, or the
// JSON writer with the node's path; status 0.
template <class R>
int render(const Context &ctx, const R &r, void (*text)(const R &),
           void (*json)(const R &, const char *))
{
    if (ctx.json())
        json(r, ctx.node.c_str());
    else
        text(r);
    return 0;
}

// The card's mapping went away under the command (a bus fault): one line
// on standard error naming the node; returns the exit status, 1. A command
// that caught the fault itself calls it after printing what happened.
int mapping_gone(const Context &ctx);

// The monitor with the sample writer the format and the mode choose: JSON
// lines (wherever the output goes), the dashboard, or one line per sample.
// False when the card's mapping went away and ended it.
bool monitor_run(const Context &ctx, double interval, bool dashboard);

// --version: the tool's own version, as text or a document.
int run_tool_version(const Context &ctx, const char *version);

// The run steps, by command.
using RunStep = int (*)(const Context &ctx, const Request &req);
int run_status(const Context &ctx, const Request &req);
int run_version(const Context &ctx, const Request &req);
int run_rate(const Context &ctx, const Request &req);
int run_ready(const Context &ctx, const Request &req);
int run_ddr(const Context &ctx, const Request &req);
int run_temp(const Context &ctx, const Request &req);
int run_throughput(const Context &ctx, const Request &req);
int run_monitor(const Context &ctx, const Request &req);
int run_list(const Context &ctx, const Request &req);
int run_metrics(const Context &ctx, const Request &req);
int run_health(const Context &ctx, const Request &req);

int run_warmup(const Context &ctx, const Request &req);
int run_enable(const Context &ctx, const Request &req);
int run_start(const Context &ctx, const Request &req);
int run_stop(const Context &ctx, const Request &req);
int run_modreset(const Context &ctx, const Request &req);
int run_mask(const Context &ctx, const Request &req);
int run_ctrl(const Context &ctx, const Request &req);
int run_standby(const Context &ctx, const Request &req);
int run_drbg(const Context &ctx, const Request &req);
int run_filter(const Context &ctx, const Request &req);
int run_zero(const Context &ctx, const Request &req);
int run_debug(const Context &ctx, const Request &req);
int run_ratio(const Context &ctx, const Request &req);
int run_spi(const Context &ctx, const Request &req);
int run_apply(const Context &ctx, const Request &req);
// validate: the desired-state file checked as apply reads it, with no card.
int run_validate(const Context &ctx, const Request &req);

// entropy: tests the bytes of the card's hardware RNG or of --from's source
// (a source refused or unreadable is UNKNOWN, status 3).
int cmd_entropy(const Context &ctx, const SampleArgs &given);
