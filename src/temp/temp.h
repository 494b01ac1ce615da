// FPGA temperature: family detection, system-monitor reads and conversion,
// and the temperature command with its register dump.
#pragma once

#include <cstdint>

// System-monitor DRP registers read for the temperature.
constexpr uint32_t TEMP = 0x00;      // present die temperature
constexpr uint32_t TEMP_MAX = 0x20;  // highest since power-up
constexpr uint32_t TEMP_MIN = 0x24;  // lowest since power-up

struct TempReading {
    bool valid = false;
    double current_c = 0.0;
    bool minmax_valid = false;
    double max_c = 0.0;
    double min_c = 0.0;
};

bool sysmon_family(bool &ultrascale);
uint32_t sysmon_off(uint32_t n, bool ultrascale);
double sysmon_degc(uint32_t raw, bool ultrascale);
bool sysmon_sane(double c);
TempReading read_fpga_temp();

int cmd_temp(int argc, char **argv);
void temp_verbose();
