// The JSON document of the health command.
#pragma once

#include "../../health/health.h"
#include "json.h"

void json_health(const HealthReport &r);
// health --sample: a card's "output" object, written within the card's.
void json_output_summary(JsonWriter &w, const OutputSummary &o);
