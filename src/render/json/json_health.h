// The JSON document of the health command.
#pragma once

#include "../../health/health.h"

void json_health(const HealthReport &r);
