// The service loop: "metrics --textfile FILE [secs]" for one card node.
//
// Every secs seconds the card's reports are gathered once, rendered and the
// file replaced atomically. Between writes the DDR write pointer alone is
// sampled every SAMPLE_MS, so that the generated-bytes counter sees every
// pass over the ring: at the fastest rate this loop is made for,
// MAX_RATE_BYTES_S, one pass takes RING_BYTES / MAX_RATE_BYTES_S = 503 ms,
// four samples, so a wake-up late by up to three periods still loses
// nothing. Each wake-up is one register read and one sleep; their number,
// not their content, sets the loop's cost. Soft-core liveness is whether a
// heartbeat moved between two writes; no sleep is added for it.
//
// The card may go away at any time. Before each write the node is checked
// (the path still names the mapped file, a regular file is still long
// enough); a node that vanished is released and opened again on later
// writes, a SIGBUS from a file truncated under the mapping ends only the
// read in progress, and a card that reads all ones is down but stays
// mapped. Each of these writes zt_kav_up 0 and the loop goes on; the
// metrics come back when the card does.
//
// The file is what the service is for: a write that fails is tried again
// every second (or every interval, when shorter), and when the file could
// not be written for a whole interval the loop ends with status 1, so that
// the service manager restarts it and finally marks it failed instead of a
// service that runs while nobody gets its metrics. Each change of state,
// of the card or of the file, is one line on standard error.
//
// Signals: SIGTERM and SIGINT end the loop with a last file that says
// zt_kav_up 0 (status 1 when that write fails); SIGHUP writes the file at
// once; SIGPIPE and SIGUSR1 are ignored.
#include "metrics.h"

#include "../render/prom/prom.h"

#include "../card/card.h"
#include "../args/args.h"
#include "../rate/rate.h"
#include "../text/text.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr uint64_t RING_BYTES = uint64_t(DDR_RING_WORDS) * 4;
constexpr uint32_t SAMPLE_MS = 125;
static_assert(SAMPLE_MS * MAX_RATE_BYTES_S / 1000 * 4 <= RING_BYTES,
              "at least four samples per pass over the ring at the fastest rate");
// The first file waits until a heartbeat has had time to move at least once
// since the baseline taken at start (the build identity report samples over
// 250 ms).
constexpr uint32_t FIRST_WRITE_MS = 300;

// Longest wait before a failed write is tried again.
constexpr uint32_t RETRY_MS = 1000;

volatile sig_atomic_t g_serve_stop = 0;
volatile sig_atomic_t g_serve_rewrite = 0;
void on_stop(int) { g_serve_stop = 1; }
void on_hup(int) { g_serve_rewrite = 1; }

struct Node {
    std::string path;
    std::string shown;         // path through printable(), for messages
    std::optional<Card> card;  // while the node is mapped

    bool have_wp = false;  // last_wp holds a sample of this mapping
    uint32_t last_wp = 0;
    timespec last_t{};   // when last_wp was read
    uint64_t words = 0;  // counted since the loop started

    bool have_pulse = false;  // pulse holds the previous write's
    CardPulse pulse;

    CardMetrics m;
    bool was_up = true;
    char err[512] = "";
    char said[512] = "";  // last line printed about the card
};

// The file's state: written, or failing since a time with a reason.
struct FileState {
    bool failing = false;
    uint64_t failing_since = 0;  // ms since the loop started
    char said[512] = "";         // last line printed about the file
};

// One line per change: a line equal to the last one of its kind is not
// printed again.
void say_once(char (&said)[512], const char *line)
{
    if (strcmp(line, said) == 0)
        return;
    snprintf(said, sizeof said, "%s", line);
    errf("metrics: %s\n", line);
}
void say(Node &n, const char *line) { say_once(n.said, line); }

void release(Node &n)
{
    if (!n.card)
        return;
    n.card.reset();
    n.have_wp = false;
    n.have_pulse = false;
}

bool open_node(Node &n)
{
    OpenError err;
    n.card = card_open(n.path, CardMode::read_only, err);
    if (!n.card)
        snprintf(n.err, sizeof n.err, "%s", err.line.c_str());
    return n.card.has_value();
}

// A write-pointer sample read at time t. A value outside the ring (all ones
// from a card that does not answer) is no sample: the next one starts
// afresh. A module reset (the pointer back at the start of the ring further
// than a pass at the fastest rate explains) counts only what was written
// after it, the words from the start of the ring.
void count(Node &n, uint32_t wp, timespec t)
{
    if (wp >= DDR_RING_WORDS) {
        n.have_wp = false;
        return;
    }
    if (n.have_wp) {
        if (wp_reset(n.last_wp, wp, elapsed_s(n.last_t, t))) {
            n.words += wp;
            errf("metrics: %s: module reset (write pointer 0x%08x, then 0x%08x); counting from "
                 "it\n",
                 n.shown.c_str(), n.last_wp, wp);
        } else {
            n.words += wp_delta(n.last_wp, wp);
        }
    }
    n.last_wp = wp;
    n.last_t = t;
    n.have_wp = true;
}

void sample(Node &n)
{
    if (!n.card)
        return;
    uint32_t wp = 0;
    timespec t = mono_now();
    auto read_wp = [&] { wp = n.card->rd(DDR_WRITE_PTR); };
    if (!bus_guarded_call(read_wp)) {
        snprintf(n.err, sizeof n.err, "%s: the node went away while it was read", n.shown.c_str());
        release(n);
        return;
    }
    count(n, wp, t);
}

// One full gather into n.m; up when the card mapped and answered.
void gather(Node &n)
{
    CardMetrics &m = n.m;
    m.up = false;
    m.live = Liveness{};
    if (std::string why; n.card && !n.card->still_there(why)) {
        snprintf(n.err, sizeof n.err, "%s", why.c_str());
        release(n);
    }
    if (!n.card && !open_node(n))
        return;
    timespec t = mono_now();
    auto read_card = [&] { gather_snapshot(*n.card, m.snap); };
    if (!bus_guarded_call(read_card)) {
        snprintf(n.err, sizeof n.err, "%s: the node went away while it was read", n.shown.c_str());
        release(n);
        return;
    }
    if (!snapshot_answers(m.snap)) {
        snprintf(n.err, sizeof n.err, "%s: registers read all ones: the card is not answering",
                 n.shown.c_str());
        n.have_wp = false;
        n.have_pulse = false;
        return;
    }
    m.up = true;
    count(n, m.snap.status.write_ptr, t);
    m.counted = true;
    m.generated_bytes = n.words * 4;
    CardPulse now = pulse_of(m.snap);
    if (n.have_pulse)
        m.live = liveness(n.pulse, now);
    n.pulse = now;
    n.have_pulse = true;
}

// Says what became of the card since the last write.
void report_card(Node &n)
{
    if (n.m.up && !n.was_up) {
        char line[512];
        snprintf(line, sizeof line, "%s: answering again", n.shown.c_str());
        say(n, line);
    } else if (!n.m.up) {
        say(n, n.err);
    }
    n.was_up = n.m.up;
}

// Renders and writes the file; says when its state changes.
bool write_file(Node &n, const Textfile &file, FileState &fs, std::string &out, uint64_t now)
{
    out.clear();
    render_metrics(out, &n.m, 1);
    char err[512];
    if (!textfile_write(file, out, err, sizeof err)) {
        if (!fs.failing) {
            fs.failing = true;
            fs.failing_since = now;
        }
        say_once(fs.said, err);
        return false;
    }
    if (fs.failing) {
        fs.failing = false;
        char line[512];
        snprintf(line, sizeof line, "%s: written again", printable(file.path).c_str());
        say_once(fs.said, line);
    }
    return true;
}

uint64_t ms_since(timespec t0) { return uint64_t(elapsed_s(t0, mono_now()) * 1000); }

}  // namespace

int metrics_serve(const std::string &node, const char *file_arg, double secs, const Config &desired)
{
    uint32_t interval_ms = secs_to_ms(secs);
    if (interval_ms < SAMPLE_MS)
        interval_ms = SAMPLE_MS;
    const uint32_t retry_ms = interval_ms < RETRY_MS ? interval_ms : RETRY_MS;

    // No SA_RESTART: a signal cuts the sleep short, so that a stop or a
    // rewrite is served at once.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_hup;
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGUSR1, SIG_IGN);
    bus_guard_install();
    g_serve_stop = 0;
    g_serve_rewrite = 0;

    // Everything that grows is made here; the loop allocates nothing more
    // (the render buffer keeps its capacity).
    const Textfile file = textfile_target(file_arg);
    std::string out;
    out.reserve(1 << 16);
    Node n;
    n.path = node;
    n.shown = printable(node);
    card_metrics_name(n.m, node);
    FileState fs;
    if (desired.present)
        n.m.desired = config_for(desired, node.c_str());

    timespec t0 = mono_now();
    gather(n);  // baseline: write pointer and heartbeats
    uint64_t next_write = FIRST_WRITE_MS;
    bool gave_up = false;
    while (!g_serve_stop) {
        uint64_t now = ms_since(t0);
        if (g_serve_rewrite) {
            g_serve_rewrite = 0;
            next_write = now;
        }
        if (now >= next_write) {
            gather(n);
            report_card(n);
            if (write_file(n, file, fs, out, now)) {
                next_write += interval_ms;
                if (next_write <= now)
                    next_write = now + interval_ms;
            } else if (now - fs.failing_since >= interval_ms) {
                gave_up = true;
                break;
            } else {
                next_write = now + retry_ms;
            }
        } else {
            sample(n);
        }
        uint64_t after = ms_since(t0);
        uint64_t wait = next_write > after ? next_write - after : 0;
        if (wait > 0 && !g_serve_stop && !g_serve_rewrite)
            msleep(uint32_t(wait < SAMPLE_MS ? wait : SAMPLE_MS));
    }

    int status = 0;
    if (gave_up) {
        errf("metrics: %s: not written for %.3g s; stopping\n", printable(file.path).c_str(),
             double(interval_ms) / 1000);
        status = 1;
    } else {
        // Nobody watches the card any more: the last file says so.
        n.m.up = false;
        n.m.live = Liveness{};
        n.was_up = false;
        snprintf(n.err, sizeof n.err, "%s: stopped", n.shown.c_str());
        if (!write_file(n, file, fs, out, ms_since(t0)))
            status = 1;
    }
    release(n);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    return status;
}
