// SIGBUS around reads and writes of a mapped node. A regular file truncated
// under the mapping (a simulated card going away), or a driver that revokes
// the mapping on unplug, makes the next access of a page past the end raise
// SIGBUS; inside bus_guarded that access ends the guarded call instead of the
// process, and the caller treats the card as gone.
//
// Guards nest: a command runs inside one, and a part of it that must go on
// after a fault (one card of a listing, one sample of the monitor) runs
// inside its own. A fault ends the innermost guarded call only. Code inside
// a guard must not hold anything that a jump out of it would leak: the
// register accesses and fixed-size reports of a gather are such code.
#include "card.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

namespace {

// The innermost guard's jump buffer, or null outside every guard.
sigjmp_buf *volatile g_bus_jump = nullptr;

void on_sigbus(int sig)
{
    if (g_bus_jump != nullptr)
        siglongjmp(*g_bus_jump, 1);
    // Not ours: the default action, as if no handler were there.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

[[gnu::hot]] void bus_guard_install()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigbus;
    // SIGBUS stays unblocked in the handler, so the jump out of it needs no
    // saved signal mask: no system call per guarded call.
    sa.sa_flags = SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, nullptr);
}

[[gnu::hot]] bool bus_guarded(void (*fn)(void *), void *ctx)
{
    sigjmp_buf here;
    sigjmp_buf *outer = g_bus_jump;
    if (sigsetjmp(here, 0) != 0) {
        g_bus_jump = outer;
        return false;
    }
    g_bus_jump = &here;
    fn(ctx);
    g_bus_jump = outer;
    return true;
}
