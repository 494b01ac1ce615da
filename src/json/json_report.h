// The JSON documents of the card reports: status, version, the one-register
// queries and the list of cards.
#pragma once

#include "../report/report.h"

void json_status(const StatusReport &r);
void json_version(const VersionReport &r);
void json_rate(const RateReport &r);
void json_ready(const ReadyReport &r);
void json_ddr(const DdrReport &r);
void json_list(const ListReport &r);
// --version: {"command": "--version", "program": "zt-kav", "version": ...}.
void json_tool_version(const char *version);
