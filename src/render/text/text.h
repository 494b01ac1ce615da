// The text renderers: each report's structure printed on standard output as
// the terminal reports have always shown it. One file per report in this
// folder (status.cpp, temp.cpp, monitor.cpp, ...), named as its JSON
// document's file in render/json; what several share in fragments.cpp.
// The gathers and the exit statuses stay with their reports.
#pragma once

#include "../../assess/assess.h"
#include "../../control/control.h"
#include "../../health/health.h"
#include "../../rate/monitor.h"
#include "../../rate/rate.h"
#include "../../report/report.h"
#include "../../sample/sample.h"
#include "../../temp/temp.h"

#include <string>
#include <string_view>

// ---- Shared pieces (fragments.cpp) ---------------------------------------------
// The host bus guard: verbose mode always reports; quiet mode speaks only
// when bad accesses were counted.
void print_bus_guard(const GuardReport &g, bool verbose);
// Text from outside (a message, a path) for a monitoring-plugin line:
// printable, and without the bar that would start performance data.
std::string plugin_text(std::string_view v);

// ---- One-register queries (quick.cpp) ------------------------------------------
void print_rate(const RateReport &r);
// Prints the answer (and the hint for a card that is not answering); returns
// the exit status, 0 when ready.
int print_ready(const ReadyReport &r);
void print_ddr(const DdrReport &r);

// ---- Status (status.cpp) ---------------------------------------------------------
void print_status(const StatusReport &r);

// ---- Version (version.cpp) -------------------------------------------------------
void print_dna(const DnaReport &d);
void print_core(const CoreReport &c);
void print_version(const VersionReport &r);

// ---- List of cards (list.cpp) ----------------------------------------------------
// The lines on standard output, the failure on standard error; returns the
// exit status (list_exit).
int print_list(const ListReport &r);

// ---- Temperature and system monitor (temp.cpp) -----------------------------------
// The verbose dump: design version, family, the dump registers, the
// sequencer mode and TEMP's place in the other family's window.
void print_sysmon_dump(const SysmonDump &d);
// The report on standard output, the failure on standard error; returns the
// exit status (1 when no temperature is available, temp_exit).
int print_temp(const TempReport &r);

// ---- Throughput (throughput.cpp) -------------------------------------------------
void print_throughput(const ThroughputReport &r);

// ---- Monitor (monitor.cpp) -------------------------------------------------------
// The monitor's text writers (MonWriter functions): none allocates.
// A sample of a card that is not answering, in either mode.
void mon_print_silent(const MonRun &r, const MonSample &s);
// Dashboard: the screen of one answering sample (head, one row per source,
// the raw-total line; the head shows the quiet bus guard report of s.guard),
// and the summary when stopped.
void mon_print_dashboard(const MonRun &r, const MonSample &s);
void mon_print_summary(const MonRun &r);
// Line mode: the one self-contained line of a sample, flushed.
void mon_print_line(const MonRun &r, const MonSample &s);

// ---- Control commands (control.cpp) ----------------------------------------------
// The closing line of a bring-up that came up.
void print_init(const InitReport &r);
// enable, start, stop, modreset.
void print_ctrl_rmw(const CtrlRmwReport &r);
// mask, ctrl, standby.
void print_setting(const SettingReport &r);
void print_toggle(const ToggleReport &r);
void print_ratio(const RatioReport &r);
void print_spi(const SpiReport &r);

// ---- Desired state (apply.cpp) ---------------------------------------------------
// One line per difference, and one line when there is none (not after a
// bring-up, which prints its own lines).
// named: every line starts with the node's name (an apply over several
// cards), so that each change can be told apart by card.
void print_apply(const ApplyReport &r, bool named = false);

// ---- Health (health.cpp) ---------------------------------------------------------
// The monitoring-plugin text. The first line: "ZT-KAV <STATE> - <summary> |
// <perfdata>".
std::string health_title(const HealthReport &r);
// The plugin performance data of every card, space separated.
std::string health_perfdata(const HealthReport &r);
// One line per card: "<node> <STATE>[ - finding; finding]".
std::string health_card_line(const CardVerdict &c);
// The text on standard output; the exit status (health_exit).
int print_health(const HealthReport &r);

// ---- Output bytes test (entropy.cpp) ---------------------------------------------
// The monitoring-plugin text of a run whose source was opened: the first
// line "ZT-KAV <STATE> - <summary> | <perfdata>", then each test's figures.
// node: the card's device, named beside a source that is the card's own.
void print_entropy(const SampleRun &r, const std::string &node);
// The plugin line of a run refused before any byte was read (a usage error,
// a source refused or not openable): "ZT-KAV UNKNOWN - <why>".
void print_entropy_unknown(const std::string &why);

// ---- Assessment (assess.cpp) -----------------------------------------------------
// The table of the estimators' figures; source names the samples' origin as
// the messages do (a quoted path, standard input, the card's device).
void print_assess(const assess::Assessment &a, const std::string &source);
