/* Times whole processes: each command is started with posix_spawn, waited
 * for with wait4, and timed on CLOCK_MONOTONIC from just before the spawn
 * to just after the wait; wait4's resource usage gives the child's CPU time
 * and peak resident set.
 *
 *   bench_timer [-n ROUNDS] [-w WARMUP] [-i MS] [-o DIR]
 *               -- NAME PROG ARGS... [-- NAME PROG ARGS...]...
 *
 * With several commands, each round runs every command once, in
 * alternation, the order reversed every other round (A B, B A, A B, ...), so
 * that drifting machine load falls on all of them alike. WARMUP rounds run
 * first and are not counted. -i MS sends SIGINT to each child MS
 * milliseconds after its start (for commands that stop only on SIGINT).
 * Standard output of the children goes to /dev/null, or with -o to the file
 * DIR/NAME, rewritten by every run; standard error goes to /dev/null.
 *
 * One line per command:
 *   NAME runs=N median_us=.. p10_us=.. p90_us=.. min_us=.. cpu_median_us=.. minflt=..
 *        minflt_mean=.. maxrss_kb=.. status=S
 * where minflt is the median count of minor page faults (minflt_mean their
 * mean, to two decimals: where the mapping's position moves a fault from run
 * to run, the mean shows a change of less than one), maxrss_kb the
 * largest peak RSS over the runs and S the exit status of every run
 * ("mixed" if they differed, "sigN" when killed).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

#define MAX_CMDS 16

struct cmd {
    const char *name;
    char **argv;
    long *wall_us;
    long *cpu_us;
    long *minflt;
    long maxrss_kb;
    int status; /* -1 before the first run, -2 once runs differed */
};

static long now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

static int cmp_long(const void *a, const void *b)
{
    long x = *(const long *)a, y = *(const long *)b;
    return (x > y) - (x < y);
}

/* Value at fraction q of the sorted array (nearest rank). */
static long pct(long *v, int n, double q)
{
    int i = (int)(q * (n - 1) + 0.5);
    return v[i];
}

static long median(long *v, int n) { return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2; }

/* One run of c; records it when slot >= 0. */
static void run_one(struct cmd *c, int slot, const char *dir, long interrupt_ms)
{
    char out[4096] = "/dev/null";
    if (dir != NULL)
        snprintf(out, sizeof out, "%s/%s", dir, c->name);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGINT);
    posix_spawnattr_setsigdefault(&at, &def);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF);

    long t0 = now_us();
    pid_t pid;
    int err = posix_spawn(&pid, c->argv[0], &fa, &at, c->argv, environ);
    if (err != 0) {
        fprintf(stderr, "bench_timer: %s: %s\n", c->argv[0], strerror(err));
        exit(1);
    }
    if (interrupt_ms > 0) {
        struct timespec ts = {interrupt_ms / 1000, (interrupt_ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        kill(pid, SIGINT);
    }
    int ws;
    struct rusage ru;
    while (wait4(pid, &ws, 0, &ru) < 0 && errno == EINTR) {
    }
    long t1 = now_us();
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    if (slot < 0)
        return;

    c->wall_us[slot] = t1 - t0;
    c->cpu_us[slot] = ru.ru_utime.tv_sec * 1000000L + ru.ru_utime.tv_usec +
                      ru.ru_stime.tv_sec * 1000000L + ru.ru_stime.tv_usec;
    c->minflt[slot] = ru.ru_minflt;
    if (ru.ru_maxrss > c->maxrss_kb)
        c->maxrss_kb = ru.ru_maxrss;
    int st = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
    if (c->status == -1)
        c->status = st;
    else if (c->status != st)
        c->status = -2;
}

static void usage(void)
{
    fprintf(stderr, "usage: bench_timer [-n ROUNDS] [-w WARMUP] [-i MS] [-o DIR] "
                    "-- NAME PROG ARGS... [-- NAME PROG ARGS...]...\n");
    exit(2);
}

int main(int argc, char **argv)
{
    int rounds = 100, warmup = 5;
    long interrupt_ms = 0;
    const char *out = NULL;
    int opt;
    while ((opt = getopt(argc, argv, "+n:w:i:o:")) != -1) {
        switch (opt) {
        case 'n': rounds = atoi(optarg); break;
        case 'w': warmup = atoi(optarg); break;
        case 'i': interrupt_ms = atol(optarg); break;
        case 'o': out = optarg; break;
        default: usage();
        }
    }
    if (rounds < 1 || warmup < 0)
        usage();

    /* getopt stopped at the first "--" and consumed it; each further "--"
     * ends one command. */
    struct cmd cmds[MAX_CMDS];
    int ncmd = 0;
    int i = optind;
    while (i < argc) {
        if (strcmp(argv[i], "--") == 0) {
            i++;
            continue;
        }
        if (ncmd == MAX_CMDS || i + 1 >= argc)
            usage();
        struct cmd *c = &cmds[ncmd++];
        c->name = argv[i++];
        c->argv = &argv[i];
        while (i < argc && strcmp(argv[i], "--") != 0)
            i++;
        if (i < argc)
            argv[i++] = NULL; /* terminates this command's argv */
        c->wall_us = calloc((size_t)rounds, sizeof(long));
        c->cpu_us = calloc((size_t)rounds, sizeof(long));
        c->minflt = calloc((size_t)rounds, sizeof(long));
        c->maxrss_kb = 0;
        c->status = -1;
        if (c->wall_us == NULL || c->cpu_us == NULL || c->minflt == NULL)
            return 1;
    }
    if (ncmd == 0)
        usage();

    for (int r = 0; r < warmup + rounds; r++) {
        int slot = r < warmup ? -1 : r - warmup;
        for (int k = 0; k < ncmd; k++) {
            int j = r % 2 ? ncmd - 1 - k : k;
            run_one(&cmds[j], slot, out, interrupt_ms);
        }
    }

    for (int k = 0; k < ncmd; k++) {
        struct cmd *c = &cmds[k];
        qsort(c->cpu_us, (size_t)rounds, sizeof(long), cmp_long);
        long cpu_med = median(c->cpu_us, rounds);
        qsort(c->minflt, (size_t)rounds, sizeof(long), cmp_long);
        long flt_med = median(c->minflt, rounds);
        long flt_sum = 0;
        for (int r = 0; r < rounds; r++)
            flt_sum += c->minflt[r];
        qsort(c->wall_us, (size_t)rounds, sizeof(long), cmp_long);
        char st[16];
        if (c->status == -2)
            snprintf(st, sizeof st, "mixed");
        else if (c->status >= 1000)
            snprintf(st, sizeof st, "sig%d", c->status - 1000);
        else
            snprintf(st, sizeof st, "%d", c->status);
        printf("%s runs=%d median_us=%ld p10_us=%ld p90_us=%ld min_us=%ld cpu_median_us=%ld "
               "minflt=%ld minflt_mean=%.2f maxrss_kb=%ld status=%s\n",
               c->name, rounds, median(c->wall_us, rounds), pct(c->wall_us, rounds, 0.1),
               pct(c->wall_us, rounds, 0.9), c->wall_us[0], cpu_med, flt_med,
               (double)flt_sum / rounds, c->maxrss_kb, st);
    }
    return 0;
}
