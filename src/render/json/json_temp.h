// The JSON document of the temperature report.
#pragma once

#include "../../temp/temp.h"

void json_temp(const TempReport &r, const char *device);
