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

const char *opt(int argc, char **argv) { return argc > 0 ? argv[0] : nullptr; }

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
    {"enable", false, [](int, char **) { kav_enable(); return 0; }},
    {"start", false, [](int, char **) { kav_start(); return 0; }},
    {"stop", false, [](int, char **) { kav_stop(); return 0; }},
    {"status", false, [](int, char **) { cmd_status(); return 0; }},
    {"version", false, [](int, char **) { cmd_version(); return 0; }},
    {"rate", false, [](int, char **) { cmd_rate(); return 0; }},
    {"ready", false, [](int, char **) { return cmd_ready(); }},
    {"temp", false, cmd_temp},
    {"temperature", false, cmd_temp},
    {"ddr", false, [](int, char **) { cmd_ddr(); return 0; }},
    {"monitor", false, [](int c, char **v) { cmd_monitor(c, v); return 0; }},
    {"modreset", false, [](int, char **) { cmd_modreset(); return 0; }},
    {"throughput", false, [](int c, char **v) { cmd_throughput(c, v); return 0; }},
    {"mask", true, [](int, char **v) { cmd_mask(v[0]); return 0; }},
    {"ctrl", true, [](int, char **v) { cmd_ctrl(v[0]); return 0; }},
    {"standby", true, [](int, char **v) { cmd_standby(v[0]); return 0; }},
    {"drbg", false, [](int c, char **v) { cmd_ctrl_bit("DRBG", DRBG_EN, opt(c, v)); return 0; }},
    {"ratio", false, [](int c, char **v) { cmd_ratio(c, v); return 0; }},
    {"filter", false,
     [](int c, char **v) { cmd_ctrl_bit("Filter (PBF)", FILTER_EN, opt(c, v)); return 0; }},
    {"zero", false,
     [](int c, char **v) { cmd_ctrl_bit("Debug-zero", DEBUG_ZERO, opt(c, v)); return 0; }},
    {"debug", false, [](int c, char **v) { cmd_ctrl_bit("Debug", DEBUG, opt(c, v)); return 0; }},
    {"spi", false, [](int c, char **v) { cmd_spi(c, v); return 0; }},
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
