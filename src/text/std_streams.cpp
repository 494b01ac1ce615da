// The standard streams of the program: descriptors 0 to 2 held, and
// standard output checked on the way out.
#include "text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_stdout_errno = 0;  // reason of the first failed flush of standard output

}  // namespace

[[gnu::hot]] bool flush_stdout()
{
    errno = 0;
    if (fflush(stdout) == 0)
        return true;
    if (g_stdout_errno == 0)
        g_stdout_errno = errno;
    return false;
}

bool write_stdout(std::string_view text)
{
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), stdout) == text.size())
        return true;
    if (g_stdout_errno == 0)
        g_stdout_errno = errno;
    return false;
}

namespace {

// A failed write or flush of standard output is a failed run: a script that
// sends a report into a full disk or a closed pipe end must not get an empty
// file and status 0. Runs after main returns or exit is called, before the
// streams are closed.
void check_stdout()
{
    bool flushed = flush_stdout();
    if (flushed && ferror(stdout) == 0)
        return;
    int err = g_stdout_errno;
    if (err != 0)
        fprintf(stderr, "zt-kav: write error: %s\n", strerror(err));
    else
        fputs("zt-kav: write error\n", stderr);
    _exit(1);
}

}  // namespace

[[gnu::hot]] void std_streams_hold()
{
    // A descriptor 0, 1 or 2 closed by the caller would be the next one open
    // returns: the card node would become standard output and a report would
    // be written into it. Each closed one is taken by /dev/null, standard
    // output read-only so that writing to it still fails as it would have.
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int got = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (got != fd) {
            // No /dev/null, or not the lowest free descriptor: the run could
            // write into a node, so it does not start.
            int e = errno;
            if (got >= 0)
                close(got);
            fprintf(stderr, "zt-kav: descriptor %d is closed and /dev/null cannot take it: %s\n",
                    fd, got >= 0 ? "another descriptor was given" : strerror(e));
            _exit(1);
        }
    }
    // on_exit, not atexit: the same handler list, but atexit is a stub
    // linked into the program at the end of its code, one more page to
    // fault in for every run.
    on_exit([](int, void *) { check_stdout(); }, nullptr);
}

// The sanitizer builds end through exit: their leak check runs there.
#if defined(__SANITIZE_ADDRESS__)
#define ZT_EXIT_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_EXIT_CHECKED 1
#endif
#endif

[[gnu::hot]] void std_streams_end(int status)
{
#ifdef ZT_EXIT_CHECKED
    exit(status);
#else
    check_stdout();
    _exit(status);
#endif
}
