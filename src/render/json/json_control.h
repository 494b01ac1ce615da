// The JSON documents of the control commands: what was read, the writes in
// order, and (init) each step and the outcome.
#pragma once

#include "../../control/control.h"

void json_ctrl_rmw(const CtrlRmwReport &r, const char *device);
void json_toggle(const ToggleReport &r, const char *device);
void json_setting(const SettingReport &r, const char *device);
void json_ratio(const RatioReport &r, const char *device);
void json_spi(const SpiReport &r, const char *device);
void json_init(const InitReport &r, const char *device);
