// The JSON documents of the control commands: what was read, the writes in
// order, and (init) each step and the outcome.
#pragma once

#include "../control/control.h"

void json_ctrl_rmw(const CtrlRmwReport &r);
void json_toggle(const ToggleReport &r);
void json_setting(const SettingReport &r);
void json_ratio(const RatioReport &r);
void json_spi(const SpiReport &r);
void json_init(const InitReport &r);
