// The apply document: whether the card changed (or, checking, would), and
// each setting that differed.
#pragma once

#include "../control/control.h"

void json_apply(const ApplyReport &r, const char *config_path);
