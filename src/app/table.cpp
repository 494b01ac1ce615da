// The command table, in the usage text's order, and the argument checks each
// row runs before the card is opened or locked.
#include "app.h"

#include "../args/args.h"
#include "../text/text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char *kav_control = "KAV control:";
constexpr const char *status = "Status:";
constexpr const char *toggles = "Feature toggles ([0|1] to force, or no arg to toggle):";
constexpr const char *low_level = "Low-level config:";
constexpr const char *desired_state =
    "Desired state (/etc/zt-kav/zt-kav.conf, or --config FILE anywhere):";

// The word as typed, for messages.
const char *word_of(const Context &ctx) { return ctx.word.data(); }

[[gnu::hot]] bool none(const Context &, const Scanned &, Request &) { return true; }

bool parse_warmup(const Context &ctx, const Scanned &a, Request &req)
{
    req.value = 0xFFFFFFFFu;
    req.value2 = 10000u;
    const auto &v = a.operands;
    if (!v.empty() && !arg_field(word_of(ctx), "mask", v[0], 32, req.value))
        return false;
    return v.size() <= 1 || arg_field(word_of(ctx), "standby cycles", v[1], 32, req.value2);
}

// mask, ctrl, standby: exactly one whole-register word (the rows need it).
template <const char *What>
bool parse_word(const Context &ctx, const Scanned &a, Request &req)
{
    return arg_field(word_of(ctx), What, a.operands[0], 32, req.value);
}
constexpr char mask_what[] = "mask";
constexpr char ctrl_what[] = "control word";
constexpr char standby_what[] = "standby cycles";

// on, off, or a number tested at its full 64 bits (2^32 switches on).
bool parse_toggle(const Context &ctx, const Scanned &a, Request &req)
{
    req.given = !a.operands.empty();
    return !req.given || arg_switch(word_of(ctx), a.operands[0], req.on);
}

// Without its argument ratio only reads.
bool parse_ratio(const Context &ctx, const Scanned &a, Request &req)
{
    req.given = !a.operands.empty();
    req.read_only = !req.given;
    return !req.given || arg_field(word_of(ctx), "ratio", a.operands[0], 32, req.value);
}

// Address and value are 16-bit fields of SPI_DATA and must fit them. The
// mask is taken at 32 bits and only its low 16 bits select chips.
bool parse_spi(const Context &ctx, const Scanned &a, Request &req)
{
    const auto &v = a.operands;
    if (v.size() <= 2) {
        errf("Usage: spi <mask> <address> <value>\n");
        return false;
    }
    return arg_field(word_of(ctx), "mask", v[0], 32, req.value) &&
           arg_field(word_of(ctx), "address", v[1], 16, req.value2) &&
           arg_field(word_of(ctx), "value", v[2], 16, req.value3);
}

// A missing, zero, negative or non-numeric value (NaN included) gives the
// default; +inf and other huge values are kept and sleep 0xFFFFFFFF ms.
template <int DefaultSecs>
bool parse_secs(const Context &, const Scanned &a, Request &req)
{
    req.secs = arg_secs(a.operands.empty() ? nullptr : a.operands[0], DefaultSecs);
    return true;
}

constexpr std::array<OptSpec, 1> temp_opts{{{"--verbose", "-v", false, ""}}};

bool parse_temp(const Context &, const Scanned &a, Request &req)
{
    if (!a.operands.empty()) {
        errf("temp: unknown option '%s'\n", printable(a.operands[0]).c_str());
        return false;
    }
    req.verbose = !a.options.empty();
    return true;
}

// How long a sample waits for the card's bytes without -t (the metrics
// service waits an interval at most).
constexpr double SAMPLE_TIMEOUT_S = 10;

// --sample BYTES and --min-entropy H (and -t S where the command has it),
// checked as entropy checks them; word: the command, for messages.
bool parse_sample_opt(const char *word, std::string_view opt, const char *v, SampleArgs &out)
{
    if (opt == "--sample") {
        if (!parse_byte_count(v, out.bytes) || out.bytes < entropy::MIN_BYTES) {
            errf("%s: --sample takes a count of bytes with an optional K, M or G (powers of "
                 "1024), at least %llu and at most 1024G, not '%s'\n",
                 word, (unsigned long long)entropy::MIN_BYTES, printable(v).c_str());
            return false;
        }
    } else if (opt == "--min-entropy") {
        if (!parse_decimal(v, 8, out.min_entropy)) {
            errf("%s: --min-entropy takes bits per byte, above 0 and at most 8, not '%s'\n", word,
                 printable(v).c_str());
            return false;
        }
    } else if (!parse_decimal(v, 1e6, out.timeout_s)) {
        errf("%s: --timeout takes seconds, a number above 0 (e.g. 10 or 2.5), not '%s'\n", word,
             printable(v).c_str());
        return false;
    }
    return true;
}

// The sample options given without --sample.
bool sample_opts_alone(const char *word, bool min_entropy, bool timeout, const SampleArgs &s)
{
    if (s.bytes != 0 || (!min_entropy && !timeout))
        return false;
    errf("%s: %s applies to --sample BYTES\n", word, min_entropy ? "--min-entropy" : "--timeout");
    return true;
}

// The output is the Prometheus text format by definition; a script that
// asked for JSON gets a clear refusal rather than text it cannot parse.
constexpr std::array<OptSpec, 3> metrics_opts{{
    {"--textfile", "", true, "a file name"},
    {"--sample", "", true, "a byte count"},
    {"--min-entropy", "", true, "bits per byte"},
}};

bool parse_metrics(const Context &ctx, const Scanned &a, Request &req)
{
    if (ctx.json()) {
        errf("metrics: prints the Prometheus text format; -j does not apply\n");
        return false;
    }
    bool min_entropy = false;
    req.sample.timeout_s = SAMPLE_TIMEOUT_S;
    for (const OptFound &o : a.options) {
        if (o.which == 0) {
            req.textfile = o.value;
            continue;
        }
        min_entropy = min_entropy || o.which == 2;
        if (!parse_sample_opt("metrics", metrics_opts[o.which].long_name, o.value, req.sample))
            return false;
    }
    if (sample_opts_alone("metrics", min_entropy, false, req.sample))
        return false;
    if (req.textfile == nullptr) {
        if (!a.operands.empty()) {
            errf("metrics: unknown argument '%s' (metrics [--textfile FILE [secs]])\n",
                 printable(a.operands[0]).c_str());
            return false;
        }
        return true;
    }
    if (req.textfile[0] == '\0') {
        errf("metrics: --textfile needs a file name\n");
        return false;
    }
    if (a.operands.size() > 1) {
        errf("metrics: unexpected argument '%s'\n", printable(a.operands[1]).c_str());
        return false;
    }
    req.secs = 15.0;
    if (!a.operands.empty() && !arg_interval(a.operands[0], req.secs)) {
        errf("metrics: interval '%s' is not a positive decimal number of seconds\n",
             printable(a.operands[0]).c_str());
        return false;
    }
    return true;
}

constexpr std::array<OptSpec, 5> health_opts{{
    {"--temp-warn", "", true, "a temperature in degrees C"},
    {"--temp-crit", "", true, "a temperature in degrees C"},
    {"--sample", "", true, "a byte count"},
    {"--min-entropy", "", true, "bits per byte"},
    {"--timeout", "-t", true, "a number of seconds"},
}};

// The plugin's time limit: whole seconds, 1 to a day.
bool parse_timeout(const char *s, unsigned &out)
{
    char *end = nullptr;
    unsigned long v = s[0] >= '0' && s[0] <= '9' ? strtoul(s, &end, 10) : 0;
    if (end == nullptr || *end != '\0' || v < 1 || v > 86400) {
        errf("health: --timeout takes a whole number of seconds from 1 to 86400, not '%s'\n",
             printable(s).c_str());
        return false;
    }
    out = unsigned(v);
    return true;
}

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

bool parse_health(const Context &, const Scanned &a, Request &req)
{
    if (!a.operands.empty()) {
        errf("health: unknown argument '%s'\n", printable(a.operands[0]).c_str());
        errf("hint: health [--temp-warn C] [--temp-crit C] [--sample BYTES [--min-entropy H]] "
             "[-t SECONDS]\n");
        return false;
    }
    SampleArgs sample = no_sample();
    bool min_entropy = false;
    for (const OptFound &o : a.options) {
        if (o.which == 4) {
            if (!parse_timeout(o.value, req.timeout_s))
                return false;
            continue;
        }
        const char *opt = health_opts[o.which].long_name;
        if (o.which <= 1) {
            if (!parse_limit(opt, o.value, o.which == 0 ? req.temp_warn : req.temp_crit))
                return false;
            continue;
        }
        min_entropy = min_entropy || o.which == 3;
        if (!parse_sample_opt("health", opt, o.value, sample))
            return false;
    }
    if (req.temp_warn && req.temp_crit && *req.temp_warn > *req.temp_crit) {
        errf("health: --temp-warn %g is above --temp-crit %g\n", *req.temp_warn, *req.temp_crit);
        return false;
    }
    if (sample_opts_alone("health", min_entropy, false, sample))
        return false;
    // The sample waits for the card's bytes at most half the plugin's own
    // limit, which leaves the rest for the registers' wait and the verdict,
    // and never longer than without one.
    sample.timeout_s = SAMPLE_TIMEOUT_S;
    if (req.timeout_s != 0 && 0.5 * req.timeout_s < sample.timeout_s)
        sample.timeout_s = 0.5 * req.timeout_s;
    req.sample = sample;
    return true;
}

constexpr std::array<OptSpec, 2> apply_opts{{
    {"--check", "", false, ""},
    {"--init", "", false, ""},
}};

bool parse_apply(const Context &ctx, const Scanned &a, Request &req)
{
    if (!a.operands.empty()) {
        errf("apply: unknown argument '%s' (takes --check or --init)\n",
             printable(a.operands[0]).c_str());
        return false;
    }
    for (const OptFound &o : a.options)
        (o.which == 0 ? req.check : req.init) = true;
    if (req.check && req.init) {
        errf("apply: --check compares only; --init brings the card up\n");
        return false;
    }
    // Checking writes nothing: read-only mapping, no writers' lock.
    req.read_only = req.check;
    // Without -D every card present; the bring-up always names its card.
    req.every = !req.init && !ctx.node_chosen;
    return true;
}

constexpr std::array<OptSpec, 5> assess_opts{{
    {"--bits-per-sample", "", true, "a number of bits, 1 to 8"},
    {"--samples", "", true, "N or N,INDEX"},
    {"--conditioned", "", false, ""},
    {"--truncate", "", false, ""},
    {"--verbose", "-v", false, ""},
}};

// The options found, in order, then the file: handed to the assessment's own
// checks as words.
bool parse_assess(const Context &ctx, const Scanned &a, Request &req)
{
    std::vector<std::string> words;
    for (const OptFound &o : a.options) {
        words.emplace_back(assess_opts[o.which].long_name);
        if (o.value != nullptr)
            words.emplace_back(o.value);
    }
    std::vector<char *> argv;
    argv.reserve(words.size() + a.operands.size());
    for (std::string &w : words)
        argv.push_back(w.data());
    for (char *w : a.operands)
        argv.push_back(w);
    std::string error, hint;
    if (!parse_assess_args(int(argv.size()), argv.data(), req.assess, error, hint)) {
        errf("%s\n", error.c_str());
        if (!hint.empty())
            errf("%s\n", hint.c_str());
        return false;
    }
    req.assess.json = ctx.json();
    return true;
}

int run_assess(const Context &ctx, const Request &req)
{
    return cmd_assess(req.assess, ctx.node.c_str());
}

constexpr std::array<OptSpec, 3> entropy_opts{{
    {"--from", "", true, "a file, FIFO or device, or - for standard input"},
    {"--min-entropy", "", true, "bits per byte"},
    {"--timeout", "-t", true, "seconds"},
}};
constexpr const char *entropy_usage =
    "hint: usage: entropy [BYTES] [--from PATH|-] [--min-entropy H] [-t|--timeout S]\n";

// BYTES and the options, checked in the order they stand; the row's refusal
// is the plugin's UNKNOWN.
bool parse_entropy(const Context &, const Scanned &a, Request &req)
{
    SampleArgs &out = req.sample;
    out = SampleArgs{};
    for (const OptFound &o : a.options) {
        std::string_view opt = entropy_opts[o.which].long_name;
        if (opt == "--from") {
            if (o.value[0] == '\0') {
                errf("entropy: --from needs a file, FIFO or device, or - for standard input\n");
                errf("%s", entropy_usage);
                return false;
            }
            out.from = o.value;
        } else if (!parse_sample_opt("entropy", opt, o.value, out)) {
            return false;
        }
    }
    bool have_bytes = false;
    for (const char *w : a.operands) {
        std::string_view word = w;
        if (word.size() > 1 && word[0] == '-') {
            errf("entropy: unknown option '%s'\n", printable(word).c_str());
            errf("%s", entropy_usage);
            return false;
        }
        if (have_bytes) {
            errf("entropy: takes one byte count\n");
            errf("%s", entropy_usage);
            return false;
        }
        if (!parse_byte_count(w, out.bytes)) {
            errf("entropy: BYTES is a count of bytes with an optional K, M or G (powers of "
                 "1024), at most 1024G\n");
            errf("hint: e.g. 1M (the default), 64K, 1G\n");
            return false;
        }
        have_bytes = true;
    }
    if (out.bytes < entropy::MIN_BYTES) {
        errf("entropy: BYTES must be at least %llu, the smallest count the tests can judge\n",
             (unsigned long long)entropy::MIN_BYTES);
        errf("hint: e.g. 1M (the default)\n");
        return false;
    }
    return true;
}

int run_entropy(const Context &ctx, const Request &req) { return cmd_entropy(ctx, req.sample); }

// validate answers with its exit status and one line; it has no document.
bool parse_validate(const Context &ctx, const Scanned &, Request &)
{
    if (ctx.json()) {
        errf("validate: checks the file and says so in one line; -j does not apply\n");
        return false;
    }
    return true;
}

using CU = CardUse;
using UE = UsageExit;
constexpr std::span<const OptSpec> no_opts{};

// Compared in this order, first match runs.
constexpr std::array<Command, 31> commands{{
    {"init", 0, 2, "at most two arguments (mask, standby cycles)", CU::writes, UE::plain, false,
     no_opts, kav_control,
     "  init [mask] [standby]  Full bring-up: set mask+standby, enable/\n"
     "                      start/warm-up, set RNG mode (defaults:\n"
     "                      mask=0xFFFFFFFF, standby=10000)\n",
     parse_warmup, run_warmup},
    {"warmup", 0, 2, "at most two arguments (mask, standby cycles)", CU::writes, UE::plain, false,
     no_opts, kav_control, "", parse_warmup, run_warmup},
    {"enable", 0, 0, "no arguments", CU::writes, UE::plain, false, no_opts, kav_control,
     "  enable              Set KAV_ENABLE\n", none, run_enable},
    {"start", 0, 0, "no arguments", CU::writes, UE::plain, false, no_opts, kav_control,
     "  start               Set KAV_START\n", none, run_start},
    {"stop", 0, 0, "no arguments", CU::writes, UE::plain, false, no_opts, kav_control,
     "  stop                Clear KAV_START + KAV_ENABLE\n", none, run_stop},

    {"list", 0, 0, "no arguments (narrow it with -D)", CU::none, UE::plain, false, no_opts, status,
     "  list                Every card node present: index, node, whether\n"
     "                      it maps, variant, DNA, ready, temperature\n",
     none, run_list},
    {"version", 0, 0, "no arguments", CU::reads, UE::plain, false, no_opts, status,
     "  version             Bitstream build, FPGA device DNA, softcore\n"
     "                      firmware identity\n",
     none, run_version},
    {"status", 0, 0, "no arguments", CU::reads, UE::plain, false, no_opts, status,
     "  status              Full device status, including bytes read\n"
     "                      from the entropy device since module load\n",
     none, run_status},
    {"health", 0, -1, "", CU::none, UE::plugin, true, health_opts, status,
     "  health [--temp-warn C] [--temp-crit C]\n"
     "         [--sample BYTES [--min-entropy H]] [-t SECONDS]\n"
     "                      Is each card fit to serve entropy: verdict\n"
     "                      per card, exit 0 OK, 1 WARNING, 2 CRITICAL,\n"
     "                      3 UNKNOWN (every card without -D; -t: UNKNOWN\n"
     "                      when it takes longer); --sample also tests\n"
     "                      BYTES of the card /dev/hwrng serves\n",
     parse_health, run_health},
    {"rate", 0, 0, "no arguments", CU::reads, UE::plain, false, no_opts, status,
     "  rate                Per-QRNG entropy rates\n", none, run_rate},
    {"ready", 0, 0, "no arguments", CU::reads, UE::plain, false, no_opts, status,
     "  ready               Poll the aggregate READY bit (exit 0 when\n"
     "                      all unmasked sources are at rate)\n",
     none, run_ready},
    {"temp", 0, -1, "", CU::reads, UE::plain, false, temp_opts, status,
     "  temp [-v]           FPGA die temperature, plus the min/max the\n"
     "                      system monitor has latched since power-up\n"
     "                      (-v adds a raw system-monitor register dump)\n",
     parse_temp, run_temp},
    {"temperature", 0, -1, "", CU::reads, UE::plain, false, temp_opts, status, "", parse_temp,
     run_temp},
    {"ddr", 0, 0, "no arguments", CU::reads, UE::plain, false, no_opts, status,
     "  ddr                 DDR write pointer\n", none, run_ddr},
    {"throughput", 0, 1, "at most one argument (seconds)", CU::reads, UE::plain, false, no_opts,
     status, "  throughput [secs]   FPGA entropy generation rate (default 2 s)\n", parse_secs<2>,
     run_throughput},
    {"monitor", 0, 1, "at most one argument (seconds)", CU::reads, UE::plain, false, no_opts,
     status,
     "  monitor [secs]      Continuous status + throughput display\n"
     "                      (default 1 s interval; per-KAV raw rates from\n"
     "                      the filter counters; line-per-sample when piped)\n",
     parse_secs<1>, run_monitor},
    {"metrics", 0, -1, "", CU::none, UE::plain, true, metrics_opts, status,
     "  metrics [--textfile FILE [secs]] [--sample BYTES [--min-entropy H]]\n"
     "                      Prometheus text format (every card without\n"
     "                      -D); --textfile rewrites FILE every secs\n"
     "                      (default 15) until SIGTERM; --sample tests\n"
     "                      BYTES of the card's output each time\n",
     parse_metrics, run_metrics},
    {"assess", 0, 1, "at most one argument (FILE, or - for standard input)", CU::none, UE::plain,
     false, assess_opts, status,
     "  assess [FILE|-] [--bits-per-sample N] [--conditioned] [--truncate]\n"
     "         [--samples N[,INDEX]] [-v]\n"
     "                      SP 800-90B min-entropy assessment of raw\n"
     "                      samples, one per byte (reads no card)\n",
     parse_assess, run_assess},
    {"entropy", 0, -1, "", CU::none, UE::plugin, false, entropy_opts, status,
     "  entropy [BYTES] [--from PATH|-] [--min-entropy H] [-t S]\n"
     "                      Test the bytes the card delivers (SP 800-90B\n"
     "                      health tests, FIPS 140-2): exit 0 OK, 1\n"
     "                      WARNING, 2 CRITICAL, 3 UNKNOWN\n",
     parse_entropy, run_entropy},

    {"drbg", 0, 1, "at most one argument (on, off or a number)", CU::writes, UE::plain, false,
     no_opts, toggles, "  drbg [0|1]          HMAC-DRBG post-processing (CTRL bit 3)\n",
     parse_toggle, run_drbg},
    {"ratio", 0, 1, "at most one argument (ratio)", CU::writes, UE::plain, false, no_opts, toggles,
     "  ratio [1..8]        DRBG generate ratio (no arg = read back):\n"
     "                      1 = full entropy, 4 = default/historical\n"
     "                      quality, 8 = max expansion\n",
     parse_ratio, run_ratio},
    {"filter", 0, 1, "at most one argument (on, off or a number)", CU::writes, UE::plain, false,
     no_opts, toggles, "  filter [0|1]        Repeated-phrase Bloom filter (CTRL bit 4)\n",
     parse_toggle, run_filter},
    {"zero", 0, 1, "at most one argument (on, off or a number)", CU::writes, UE::plain, false,
     no_opts, toggles, "  zero [0|1]          Debug all-zero output (CTRL bit 30)\n", parse_toggle,
     run_zero},
    {"debug", 0, 1, "at most one argument (on, off or a number)", CU::writes, UE::plain, false,
     no_opts, toggles, "  debug [0|1]         Debug mode, was -D on pelvo (CTRL bit 31)\n",
     parse_toggle, run_debug},

    {"modreset", 0, 0, "no arguments", CU::writes, UE::plain, false, no_opts, low_level,
     "  modreset            Pulse CTRL.MODULE_RESET (pipeline + ring reset;\n"
     "                      reload zt_olk.ko afterwards)\n",
     none, run_modreset},
    {"mask", 1, 1, "one argument (mask)", CU::writes, UE::plain, false, no_opts, low_level,
     "  mask <hex>          Set QRNG enable bitmask (e.g. 0x3f)\n", parse_word<mask_what>,
     run_mask},
    {"ctrl", 1, 1, "one argument (control word)", CU::writes, UE::plain, false, no_opts, low_level,
     "  ctrl <hex>          Set control register\n", parse_word<ctrl_what>, run_ctrl},
    {"standby", 1, 1, "one argument (standby cycles)", CU::writes, UE::plain, false, no_opts,
     low_level, "  standby <cycles>    Set SPI standby cycles\n", parse_word<standby_what>,
     run_standby},
    {"spi", 0, 3, "three arguments (mask, address, value)", CU::writes, UE::plain, false, no_opts,
     low_level,
     "  spi <mask> <addr> <value>\n"
     "                      Send SPI command to QRNG chips\n",
     parse_spi, run_spi},

    {"apply", 0, -1, "", CU::writes, UE::diff, true, apply_opts, desired_state,
     "  apply               Set what differs from the desired state\n"
     "  apply --check       Only compare (exit 1 when the card differs)\n"
     "  apply --init        Bring-up with the desired mask and standby,\n"
     "                      then apply (what the bring-up unit runs)\n",
     parse_apply, run_apply},
    {"validate", 0, 0, "no arguments", CU::none, UE::plain, false, no_opts, desired_state,
     "  validate            Check the desired-state file alone (no card\n"
     "                      needed): exit 0 when apply would take it\n",
     parse_validate, run_validate},
}};

}  // namespace

[[gnu::hot]] const Command *find_command(std::string_view word, size_t nargs)
{
    for (const Command &c : commands)
        if (c.word == word && nargs >= size_t(c.min_args))
            return &c;
    return nullptr;
}

std::span<const Command> command_table() { return commands; }
