// The assess document: every figure of the assessment.
#pragma once

#include "../../assess/assess.h"

#include <string>

// {"json_format_version": 1, "command": "assess", "source": ..., ...} on
// standard output; source is the file as given, "-" for standard input.
void json_assess(const assess::Assessment &a, const std::string &source,
                 const assess::Options &options);
