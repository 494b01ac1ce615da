// Entry and dispatch: take the device option out, answer help without
// touching the card, map the card, run one command, release the mapping.
#include "front.h"

#include "../card/card.h"
#include "../control/control.h"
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

struct Command {
    std::string_view word;
    bool needs_arg;  // the row matches only with at least one further argument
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
constexpr std::array<Command, 24> commands{{
    {"init", false, run_warmup},
    {"warmup", false, run_warmup},
    {"enable", false, no_args<kav_enable>},
    {"start", false, no_args<kav_start>},
    {"stop", false, no_args<kav_stop>},
    {"status", false, no_args<cmd_status>},
    {"version", false, no_args<cmd_version>},
    {"rate", false, no_args<cmd_rate>},
    {"ready", false, [](int, char **) { return cmd_ready(); }},
    {"temp", false, cmd_temp},
    {"temperature", false, cmd_temp},
    {"ddr", false, no_args<cmd_ddr>},
    {"monitor", false, rest<cmd_monitor>},
    {"modreset", false, no_args<cmd_modreset>},
    {"throughput", false, rest<cmd_throughput>},
    {"mask", true, first_arg<cmd_mask>},
    {"ctrl", true, first_arg<cmd_ctrl>},
    {"standby", true, first_arg<cmd_standby>},
    {"drbg", false, [](int c, char **v) { return toggle("DRBG", DRBG_EN, c, v); }},
    {"ratio", false, rest<cmd_ratio>},
    {"filter", false, [](int c, char **v) { return toggle("Filter (PBF)", FILTER_EN, c, v); }},
    {"zero", false, [](int c, char **v) { return toggle("Debug-zero", DEBUG_ZERO, c, v); }},
    {"debug", false, [](int c, char **v) { return toggle("Debug", DEBUG, c, v); }},
    {"spi", false, rest<cmd_spi>},
}};

}  // namespace

int zt_main(int argc, char **argv)
{
    const char *prog = argv[0];
    if (!zt_dev_take_opt(argc, argv)) {
        fprintf(stderr, "%s: -D needs a device node or board index\n", prog);
        return 1;
    }
    if (argc < 2)
        usage(prog);
    std::string_view word = argv[1];
    if (word == "-h" || word == "--help" || word == "help")
        usage(prog);

    int fd = -1;
    void *base = map_bar(&fd);
    set_windows(base);

    int nargs = argc - 2;
    char **args = argv + 2;
    const Command *cmd = nullptr;
    for (const Command &c : commands) {
        if (c.word == word && (!c.needs_arg || nargs > 0)) {
            cmd = &c;
            break;
        }
    }
    if (cmd == nullptr)
        usage(prog);

    int status = cmd->run(nargs, args);
    unmap_bar(base, fd);
    return status;
}
