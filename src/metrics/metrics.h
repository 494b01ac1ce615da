// Metrics for Prometheus: the cards' snapshots, one-shot on standard output
// or rewritten into a file for the node exporter's textfile collector by a
// long-running service loop. The text exposition format is rendered in
// render/prom.
#pragma once

#include "../config/config.h"
#include "../report/report.h"
#include "../report/snapshot.h"
#include "output_metrics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Atomic text file ------------------------------------------------------
// Where a metrics file goes: its folder and name, split once.
struct Textfile {
    std::string path;  // as given
    std::string dir;   // "." for a bare name
    std::string name;
    long pid = 0;  // part of the temporary file's name
};
Textfile textfile_target(const std::string &path);
// Writes text to a new temporary file in the folder (mode 0644, created
// exclusively, never through a symlink), fsyncs it and renames it over the
// file. On failure writes one line (no newline) into err and returns false.
bool textfile_write(const Textfile &t, std::string_view text, char *err, size_t size);

// ---- One card's metrics ------------------------------------------------------
constexpr size_t CARD_NAME_MAX = 64;

struct CardMetrics {
    std::array<char, CARD_NAME_MAX> name{};  // node name, the card label
    bool up = false;                         // mapped and answering
    // Named in the desired state but no node of it is present: down, and
    // judged CRITICAL as health judges it.
    bool absent = false;
    CardSnapshot snap;  // valid when up

    // Service mode: bytes counted across ring wraps; without it the counter
    // shows the position in the current pass over the ring.
    bool counted = false;
    uint64_t generated_bytes = 0;
    // Service mode: the pulse compared between two writes.
    Liveness live;
    // The card's desired state, when the desired-state file was read.
    std::optional<Desired> desired;
    // --sample: the tests of the card's output bytes.
    OutputTally output;
};

// The node name (text after the last '/') into m.name.
void card_metrics_name(CardMetrics &m, std::string_view path);

// ---- Commands ------------------------------------------------------------------
// One-shot: every family for the nodes on standard output; the exit status,
// 1 when a card is not up. desired: the desired-state file as read.
// sample: --sample's arguments (bytes 0: none); only the card the hardware
// RNG device serves is sampled. absent: the cards the desired state names
// whose node is absent (config_absent_nodes), down cards among the others
// in numeric order.
int metrics_oneshot(const std::vector<std::string> &nodes, const Config &desired,
                    const SampleArgs &sample = no_sample(),
                    const std::vector<std::string> &absent = {});
// The service loop for one node, until SIGTERM or SIGINT; with --sample it
// tests output.bytes of the card's output each interval.
int metrics_serve(const std::string &node, const char *file, double secs, const Config &desired,
                  const SampleArgs &output = no_sample());
