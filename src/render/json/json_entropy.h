// The JSON document of the entropy command.
#pragma once

#include "../../sample/sample.h"

#include <string>

// One document on standard output: the verdict and every test's figures.
// device: the card's node; reason: why the run is UNKNOWN before any byte
// was tested (a source refused or not openable), null otherwise.
void json_entropy(const SampleRun &r, const std::string &device, const char *reason);
