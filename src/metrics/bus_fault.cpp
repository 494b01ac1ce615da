// SIGBUS around reads of a mapped node. A regular file truncated under the
// mapping (a simulated card going away) makes the next read of a page past
// its end raise SIGBUS; inside bus_guarded that read ends the guarded call
// instead of the process, and the caller treats the card as gone. Only the
// register reads of a gather run inside: they hold no resources that a jump
// out of them would leak.
#include "metrics.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

namespace {

sigjmp_buf g_bus_jump;
volatile sig_atomic_t g_bus_armed = 0;

void on_sigbus(int sig)
{
    if (g_bus_armed) {
        g_bus_armed = 0;
        siglongjmp(g_bus_jump, 1);
    }
    // Not ours: the default action, as if no handler were there.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void bus_guard_install()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigbus;
    // SIGBUS stays unblocked in the handler, so the jump out of it needs no
    // saved signal mask: no system call per guarded read.
    sa.sa_flags = SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, nullptr);
}

bool bus_guarded(void (*fn)(void *), void *ctx)
{
    if (sigsetjmp(g_bus_jump, 0) != 0)
        return false;
    g_bus_armed = 1;
    fn(ctx);
    g_bus_armed = 0;
    return true;
}
