// The JSON documents of the card reports: status, version, the one-register
// queries and the list of cards.
#pragma once

#include "../../report/report.h"

void json_status(const StatusReport &r, const char *device);
void json_version(const VersionReport &r, const char *device);
void json_rate(const RateReport &r, const char *device);
void json_ready(const ReadyReport &r, const char *device);
void json_ddr(const DdrReport &r, const char *device);
void json_list(const ListReport &r);
// --version: {"command": "--version", "program": "zt-kav", "version": ...}.
void json_tool_version(const char *version);
