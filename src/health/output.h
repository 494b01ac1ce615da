// health --sample: the test of a card's output bytes as health checks.
//
// The bytes come from the kernel's hardware RNG device, which serves one
// card, the framework's current one; only that card is sampled, the others
// are "not sampled" and keep the verdict their registers give. A sample
// that fails a test is CRITICAL whatever the registers say; one that could
// not be read or was too short to judge is UNKNOWN (check output_sample).
#pragma once

#include "health.h"

#include "../sample/sample.h"

#include <vector>

// Whether name is one of the output checks (output_*).
bool is_output_check(std::string_view name);

// The findings a run gives, in check order: output_sample (UNKNOWN) when the
// source could not be read or too few bytes came to judge; otherwise one
// CRITICAL finding per failed check: output_rct, output_apt, output_fips
// (monobit, poker, runs, long run, continuous run) and output_distribution
// (chi-square, most common value).
std::vector<Finding> output_findings(const SampleRun &run);
// The figures of a run for the renderers.
OutputSummary output_summary(const SampleRun &run);

// Samples the card of v when the hardware RNG device serves it (args.node is
// set here), adds the run's findings to v and its summary as v.output, and
// judges v again; any other card gets a summary that says why it was not
// sampled, its verdict unchanged. readable: the card maps and answers.
void sample_card_output(CardVerdict &v, bool readable, SampleArgs args);
// The same for a card the desired state names whose node is absent: a
// summary that says so.
void sample_absent_card(CardVerdict &v, const SampleArgs &args);
