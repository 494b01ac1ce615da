// The Prometheus renderers: the text exposition format, the metric families
// of the cards' snapshots and the health families.
#pragma once

#include "../../metrics/metrics.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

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

// ---- Families ----------------------------------------------------------------
// Appends every family for the n cards, families in a fixed order and each
// family's samples card by card.
void render_metrics(std::string &out, const CardMetrics *cards, size_t n);
// The health families (zt_kav_health_verdict, zt_kav_health_state,
// zt_kav_health_check) of the cards that are up, and the verdict and state
// of the absent cards the desired state names; render_metrics ends with them.
void render_health_metrics(std::string &out, const CardMetrics *cards, size_t n);
