// Metrics for Prometheus: the cards' reports rendered in the text exposition
// format, one-shot on standard output or rewritten into a file for the node
// exporter's textfile collector by a long-running service loop.
#pragma once

#include "../config/config.h"
#include "../report/report.h"
#include "../report/snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---- Text exposition format -----------------------------------------------
struct PromLabel {
    const char *key;
    std::string_view value;
};

// Longest label value taken from outside (a path, the card's bytes); longer
// values are cut before escaping.
constexpr size_t PROM_LABEL_MAX = 128;

// "# HELP name help" and "# TYPE name type" lines.
void prom_family(std::string &out, std::string_view name, std::string_view type,
                 std::string_view help);
// raw made printable (see printable_to) and escaped for a quoted label value.
void prom_label_value(std::string &out, std::string_view raw);
// {card="...",key="value",...}
void prom_labels(std::string &out, std::string_view card, std::initializer_list<PromLabel> extra);
// One sample line: name, labels, value.
void prom_sample(std::string &out, std::string_view name, std::string_view card,
                 std::initializer_list<PromLabel> extra, double v);
void prom_sample_u(std::string &out, std::string_view name, std::string_view card,
                   std::initializer_list<PromLabel> extra, uint64_t v);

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
    CardSnapshot snap;                       // valid when up

    // Service mode: bytes counted across ring wraps; without it the counter
    // shows the position in the current pass over the ring.
    bool counted = false;
    uint64_t generated_bytes = 0;
    // Service mode: the pulse compared between two writes.
    Liveness live;
    // The card's desired state, when the desired-state file was read.
    std::optional<Desired> desired;
};

// The node name (text after the last '/') into m.name.
void card_metrics_name(CardMetrics &m, std::string_view path);
// Appends every family for the n cards, families in a fixed order and each
// family's samples card by card.
void render_metrics(std::string &out, const CardMetrics *cards, size_t n);
// The health families (zt_kav_health_verdict, zt_kav_health_check) of the
// cards that are up; render_metrics ends with them.
void render_health_metrics(std::string &out, const CardMetrics *cards, size_t n);

// ---- Commands ------------------------------------------------------------------
// One-shot: every family for the nodes on standard output; the exit status,
// 1 when a card is not up. desired: the desired-state file as read.
int metrics_oneshot(const std::vector<std::string> &nodes, const Config &desired);
// The service loop for one node, until SIGTERM or SIGINT.
int metrics_serve(const std::string &node, const char *file, double secs, const Config &desired);
