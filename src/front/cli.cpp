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

#include "../text/text.h"

#include <array>
#include <csetjmp>
#include <csignal>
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

template <int (*F)(const char *)>
int first_arg(int, char **argv)
{
    return F(argv[0]);
}

int toggle(const char *label, uint32_t bit, int argc, char **argv)
{
    return cmd_ctrl_bit(label, bit, argc > 0 ? argv[0] : nullptr);
}

int run_warmup(int argc, char **argv)
{
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t standby = 10000u;
    if (argc > 0 && !arg_field("mask", argv[0], 32, mask))
        return 1;
    if (argc > 1 && !arg_field("standby cycles", argv[1], 32, standby))
        return 1;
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
    {"throughput", false, reads, cmd_throughput},
    {"mask", true, writes, first_arg<cmd_mask>},
    {"ctrl", true, writes, first_arg<cmd_ctrl>},
    {"standby", true, writes, first_arg<cmd_standby>},
    {"drbg", false, writes, [](int c, char **v) { return toggle("DRBG", DRBG_EN, c, v); }},
    {"ratio", false, writes, cmd_ratio},
    {"filter", false, writes,
     [](int c, char **v) { return toggle("Filter (PBF)", FILTER_EN, c, v); }},
    {"zero", false, writes, [](int c, char **v) { return toggle("Debug-zero", DEBUG_ZERO, c, v); }},
    {"debug", false, writes, [](int c, char **v) { return toggle("Debug", DEBUG, c, v); }},
    {"spi", false, writes, cmd_spi},
    {"list", false, own, cmd_list},
    {"metrics", false, own, cmd_metrics},
}};

// Where a bus fault on the mapping returns to: the node's mapping went away
// under the command (a truncated file, a driver that revoked it on unplug).
sigjmp_buf g_fault;

void on_bus_fault(int) { siglongjmp(g_fault, 1); }

void catch_bus_faults()
{
    struct sigaction sa {};
    sa.sa_handler = on_bus_fault;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, nullptr);
}

const Command *find_command(std::string_view word, int nargs)
{
    for (const Command &c : commands)
        if (c.word == word && (!c.needs_arg || nargs > 0))
            return &c;
    return nullptr;
}

// Runs the command with bus faults caught: an access that faults ends it
// here; what it printed so far is kept, one line says why it stopped, and
// the status is 1 rather than death by signal.
int run_guarded(const Command &cmd, int nargs, char **args, const char *prog)
{
    if (sigsetjmp(g_fault, 1) != 0) {
        errf("%s: %s stopped answering (its register mapping is gone)\n", printable(prog).c_str(),
             printable(g_zt_dev).c_str());
        return 1;
    }
    catch_bus_faults();
    return cmd.run(nargs, args);
}

}  // namespace

int zt_main(int argc, char **argv)
{
    const char *prog = argv[0];
    json_take_opt(argc, argv);
    if (!zt_dev_take_opt(argc, argv)) {
        errf("%s: -D needs a device node or board index\n", printable(prog).c_str());
        return 1;
    }
    if (argc < 2)
        usage(prog);
    std::string_view word = argv[1];
    if (word == "-h" || word == "--help" || word == "help")
        usage(prog);
    // The tool's own version, where the help words are; `version` is the
    // card's build identity.
    if (word == "--version") {
        printf("zt-kav %s\n", ZT_KAV_VERSION);
        return 0;
    }

    int nargs = argc - 2;
    char **args = argv + 2;
    const Command *cmd = find_command(word, nargs);

    if (cmd != nullptr && cmd->access == own)
        return cmd->run(nargs, args);

    // The card is opened before an unknown word is answered, so that a host
    // without the card reports that first; such a run maps read-only.
    int fd = -1;
    bool writing = cmd != nullptr && cmd->access == writes;
    void *base = map_bar(&fd, writing);
    set_windows(base);
    if (cmd == nullptr)
        usage(prog);
    g_cmd = argv[1];
    if (writing)
        card_lock(fd);

    int status = run_guarded(*cmd, nargs, args, prog);
    unmap_bar(base, fd);
    return status;
}
