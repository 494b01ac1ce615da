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
#include "metrics.h"

#include "../card/card.h"
#include "../front/front.h"
#include "../rate/rate.h"
#include "../text/text.h"

#include <csignal>
#include <cstdio>
#include <cstring>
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

volatile sig_atomic_t g_serve_stop = 0;
void on_stop(int) { g_serve_stop = 1; }

struct Node {
    const char *path = nullptr;
    std::string shown;  // path through printable(), for messages
    bool mapped = false;
    void *base = nullptr;
    int fd = -1;

    bool have_wp = false;  // last_wp holds a sample of this mapping
    uint32_t last_wp = 0;
    timespec last_t{};   // when last_wp was read
    uint64_t words = 0;  // counted since the loop started

    bool have_hb = false;  // hb holds the heartbeats of the previous write
    std::array<uint32_t, 2> hb{};

    CardMetrics m;
    bool was_up = true;
    char err[512] = "";
    char said[512] = "";  // last line printed about the card
};

void say(Node &n, const char *line)
{
    if (strcmp(line, n.said) == 0)
        return;
    snprintf(n.said, sizeof n.said, "%s", line);
    errf("metrics: %s\n", line);
}

void release(Node &n)
{
    if (!n.mapped)
        return;
    unmap_bar(n.base, n.fd);
    n.mapped = false;
    n.have_wp = false;
    n.have_hb = false;
}

bool open_node(Node &n)
{
    n.base = map_node(n.path, &n.fd, n.err, sizeof n.err);
    n.mapped = n.base != nullptr;
    return n.mapped;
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

void read_wp(void *ctx) { *static_cast<uint32_t *>(ctx) = rd(DDR_WRITE_PTR); }
void read_card(void *ctx) { gather_card(*static_cast<CardReadings *>(ctx)); }

void sample(Node &n)
{
    if (!n.mapped)
        return;
    set_windows(n.base);
    uint32_t wp = 0;
    timespec t = mono_now();
    if (!bus_guarded(read_wp, &wp)) {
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
    m.liveness_known = false;
    if (n.mapped && !node_still_there(n.path, n.fd, n.err, sizeof n.err))
        release(n);
    if (!n.mapped && !open_node(n))
        return;
    set_windows(n.base);
    g_zt_dev = n.path;
    timespec t = mono_now();
    if (!bus_guarded(read_card, &m.r)) {
        snprintf(n.err, sizeof n.err, "%s: the node went away while it was read", n.shown.c_str());
        release(n);
        return;
    }
    if (!card_answers(m.r)) {
        snprintf(n.err, sizeof n.err, "%s: registers read all ones: the card is not answering",
                 n.shown.c_str());
        n.have_wp = false;
        n.have_hb = false;
        return;
    }
    m.up = true;
    count(n, m.r.status.write_ptr, t);
    m.counted = true;
    m.generated_bytes = n.words * 4;
    for (size_t k = 0; k < n.hb.size(); k++) {
        uint32_t hb = m.r.version.cores[k].hb1;
        m.alive[k] = n.have_hb && hb != n.hb[k];
        n.hb[k] = hb;
    }
    m.liveness_known = n.have_hb;
    n.have_hb = true;
}

void write_file(Node &n, const std::string &file, const std::string &tmp, std::string &out)
{
    if (n.m.up && !n.was_up) {
        char line[512];
        snprintf(line, sizeof line, "%s: answering again", n.shown.c_str());
        say(n, line);
    } else if (!n.m.up) {
        say(n, n.err);
    }
    n.was_up = n.m.up;
    out.clear();
    render_metrics(out, &n.m, 1);
    char err[512];
    if (!textfile_write(file, tmp, out, err, sizeof err))
        say(n, err);
}

uint64_t ms_since(timespec t0) { return uint64_t(elapsed_s(t0, mono_now()) * 1000); }

}  // namespace

int metrics_serve(const char *node, const char *file_arg, double secs)
{
    uint32_t interval_ms = secs_to_ms(secs);
    if (interval_ms < SAMPLE_MS)
        interval_ms = SAMPLE_MS;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    bus_guard_install();
    g_serve_stop = 0;

    // Everything that grows is made here; the loop allocates nothing more
    // (the render buffer keeps its capacity).
    const std::string file = file_arg;
    const std::string tmp = textfile_temp_path(file);
    std::string out;
    out.reserve(1 << 16);
    Node n;
    n.path = node;
    n.shown = printable(node);
    card_metrics_name(n.m, node);

    timespec t0 = mono_now();
    gather(n);  // baseline: write pointer and heartbeats
    uint64_t next_write = FIRST_WRITE_MS;
    while (!g_serve_stop) {
        uint64_t now = ms_since(t0);
        if (now >= next_write) {
            gather(n);
            write_file(n, file, tmp, out);
            next_write += interval_ms;
            if (next_write <= now)
                next_write = now + interval_ms;
        } else {
            sample(n);
        }
        uint64_t after = ms_since(t0);
        uint64_t wait = next_write > after ? next_write - after : 0;
        if (wait > 0)
            msleep(uint32_t(wait < SAMPLE_MS ? wait : SAMPLE_MS));
    }

    // Nobody watches the card any more: the last file says so.
    n.m.up = false;
    n.was_up = false;
    snprintf(n.err, sizeof n.err, "%s: stopped", n.shown.c_str());
    out.clear();
    render_metrics(out, &n.m, 1);
    char err[512];
    if (!textfile_write(file, tmp, out, err, sizeof err))
        errf("metrics: %s\n", err);
    release(n);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    return 0;
}
