// Entry and dispatch: take the JSON switch and the device option out, answer
// help without touching the card, map the card, run one command, release the
// mapping.
#include "front.h"

#include "../card/card.h"
#include "../control/control.h"
#include "../metrics/metrics.h"
#include "../rate/rate.h"
#include "../report/report.h"
#include "../temp/temp.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

// A command receives the count of arguments after its word and the vector
// starting just after the word, and returns the exit status.
using Handler = int (*)(int argc, char **argv);

// Whether a command may write the card: only these open and map the node
// read-write; every other command cannot change the card even by mistake.
// A command that looks at several nodes, or must go on when its node is
// missing, maps each itself, read-only.
enum Access : uint8_t { reads, writes, own };

struct Command {
    std::string_view word;
    bool needs_arg;  // the row matches only with at least one further argument
    Access access;
    Handler run;
};

// Adapters from the handlers' own signatures to the table's.
template <void (*F)()>
int no_args(int, char **)
{
    F();
    return 0;
}

template <void (*F)(int, char **)>
int rest(int argc, char **argv)
{
    F(argc, argv);
    return 0;
}

template <void (*F)(const char *)>
int first_arg(int, char **argv)
{
    F(argv[0]);
    return 0;
}

int toggle(const char *label, uint32_t bit, int argc, char **argv)
{
    cmd_ctrl_bit(label, bit, argc > 0 ? argv[0] : nullptr);
    return 0;
}

int run_warmup(int argc, char **argv)
{
    uint32_t mask = argc > 0 ? arg_u32(argv[0]) : 0xFFFFFFFFu;
    uint32_t standby = argc > 1 ? arg_u32(argv[1]) : 10000u;
    return kav_warmup(mask, standby);
}

// The command table: compared in this order, first match runs.
constexpr std::array<Command, 26> commands{{
    {"init", false, writes, run_warmup},
    {"warmup", false, writes, run_warmup},
    {"enable", false, writes, no_args<kav_enable>},
    {"start", false, writes, no_args<kav_start>},
    {"stop", false, writes, no_args<kav_stop>},
    {"status", false, reads, no_args<cmd_status>},
    {"version", false, reads, no_args<cmd_version>},
    {"rate", false, reads, no_args<cmd_rate>},
    {"ready", false, reads, [](int, char **) { return cmd_ready(); }},
    {"temp", false, reads, cmd_temp},
    {"temperature", false, reads, cmd_temp},
    {"ddr", false, reads, no_args<cmd_ddr>},
    {"monitor", false, reads, rest<cmd_monitor>},
    {"modreset", false, writes, no_args<cmd_modreset>},
    {"throughput", false, reads, rest<cmd_throughput>},
    {"mask", true, writes, first_arg<cmd_mask>},
    {"ctrl", true, writes, first_arg<cmd_ctrl>},
    {"standby", true, writes, first_arg<cmd_standby>},
    {"drbg", false, writes, [](int c, char **v) { return toggle("DRBG", DRBG_EN, c, v); }},
    {"ratio", false, writes, rest<cmd_ratio>},
    {"filter", false, writes,
     [](int c, char **v) { return toggle("Filter (PBF)", FILTER_EN, c, v); }},
    {"zero", false, writes, [](int c, char **v) { return toggle("Debug-zero", DEBUG_ZERO, c, v); }},
    {"debug", false, writes, [](int c, char **v) { return toggle("Debug", DEBUG, c, v); }},
    {"spi", false, writes, rest<cmd_spi>},
    {"list", false, own, cmd_list},
    {"metrics", false, own, cmd_metrics},
}};

}  // namespace

int zt_main(int argc, char **argv)
{
    const char *prog = argv[0];
    json_take_opt(argc, argv);
    if (!zt_dev_take_opt(argc, argv)) {
        fprintf(stderr, "%s: -D needs a device node or board index\n", prog);
        return 1;
    }
    if (argc < 2)
        usage(prog);
    std::string_view word = argv[1];
    if (word == "-h" || word == "--help" || word == "help")
        usage(prog);

    int nargs = argc - 2;
    char **args = argv + 2;
    const Command *cmd = nullptr;
    for (const Command &c : commands) {
        if (c.word == word && (!c.needs_arg || nargs > 0)) {
            cmd = &c;
            break;
        }
    }

    if (cmd != nullptr && cmd->access == own)
        return cmd->run(nargs, args);

    // The card is opened before an unknown word is answered, so that a host
    // without the card reports that first; such a run maps read-only.
    int fd = -1;
    void *base = map_bar(&fd, cmd != nullptr && cmd->access == writes);
    set_windows(base);
    if (cmd == nullptr)
        usage(prog);

    int status = cmd->run(nargs, args);
    unmap_bar(base, fd);
    return status;
}
