// The apply document: whether the card changed (or, checking, would), and
// each setting that differed.
#pragma once

#include "../../control/control.h"

#include <string>
#include <vector>

void json_apply(const ApplyReport &r, const char *device, const char *config_path);

// One card of an apply over every card present: its node and its report.
struct CardApply {
    std::string node;
    ApplyReport report;
};

// The apply document without -D: whether any card changed (or, checking,
// would), and per card in node order what json_apply says of one.
void json_apply_cards(const std::vector<CardApply> &cards, bool check, const char *config_path);
