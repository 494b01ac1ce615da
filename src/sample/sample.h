// The bytes a card delivers, for testing: where they come from (a file, a
// FIFO, a character device or standard input named by --from, or by default
// the kernel's hardware RNG device when it serves the selected card), read
// with a deadline and never past the count asked for; and the arguments
// that say how many and how long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Arguments ------------------------------------------------------------------
// A byte count: decimal digits with an optional suffix K, M or G (powers of
// 1024), at most MAX_SAMPLE_BYTES. out is written only when accepted.
constexpr uint64_t MAX_SAMPLE_BYTES = uint64_t(1) << 40;
bool parse_byte_count(const char *s, uint64_t &out);
// A decimal number (digits, an optional fraction) in (0, max]. For the
// claimed min-entropy (max 8) and the timeout in seconds.
bool parse_decimal(const char *s, double max, double &out);

// What `entropy`'s arguments ask for.
struct SampleArgs {
    uint64_t bytes = uint64_t(1) << 20;
    const char *from = nullptr;  // --from's value; null: the card's hardware RNG
    const char *node = nullptr;  // that card's node (the command's card)
    double min_entropy = 8;
    double timeout_s = 0;  // 0: none
};
// No sample asked for (bytes 0): what health and metrics hold without
// --sample.
inline SampleArgs no_sample()
{
    SampleArgs a;
    a.bytes = 0;
    return a;
}

// ---- The source -------------------------------------------------------------------
// The device the kernel's hardware RNG framework serves its current RNG
// through: /dev/hwrng in the tool; tests point it elsewhere at link time.
const char *hwrng_node();

struct ByteSource {
    int fd = -1;
    bool owned = false;  // opened here, closed by source_close
    std::string name;    // for messages: the path as given, or "standard input"
    bool card = false;   // the card's own hardware RNG device
};

// Resolves and opens the source: --from's path ("-": standard input), or,
// without it, hwrng_node() when the card of node has entropy_backend "hwrng"
// and the framework's rng_current names its node. False with one line in
// why (and a hint) when refused or not openable. deadline_ns: a
// CLOCK_MONOTONIC time by which a FIFO must have a writer (0: wait).
bool source_open(const char *from, const char *node, uint64_t deadline_ns, ByteSource &src,
                 std::string &why, std::string &hint);
void source_close(ByteSource &src);
// Whether the hardware RNG device serves the card of node_path now: its
// entropy_backend is "hwrng" and rng_current names its node. False with one
// line in why (and a hint) otherwise. For a caller that covers several
// cards: only the one it names may be read.
bool hwrng_serves(const char *node_path, std::string &why, std::string &hint);
// The same check for a caller that names no --from: why is the bare reason
// ("/dev/hwrng serves 'zt-olk0', not zt-olk1"), without advice.
bool hwrng_serving(const char *node_path, std::string &why);

// How a read ended.
enum class ReadEnd : uint8_t { complete, end_of_input, timeout, error };
struct ReadResult {
    uint64_t bytes = 0;
    ReadEnd end = ReadEnd::complete;
    int err = 0;  // errno of a read error
};
// Reads until `want` bytes were read, the input ended, the deadline passed
// (0: none) or a read failed, handing each chunk to sink(ctx, p, n) as it
// comes; never asks the source for more than remains to be read. Short
// reads and interrupted calls are taken as they come.
ReadResult source_read(const ByteSource &src, uint64_t want, uint64_t deadline_ns,
                       void (*sink)(void *ctx, const uint8_t *p, size_t n), void *ctx);
// CLOCK_MONOTONIC now, nanoseconds; and seconds from now as a deadline.
uint64_t sample_now_ns();
uint64_t sample_deadline(double seconds);
// "complete", "end_of_input", "timeout", "read_error".
const char *read_end_name(ReadEnd e);
// Why a read ended short, for messages ("the input ended", "the timeout
// passed", "a read failed: <reason>"); empty when it read all it was asked.
std::string read_end_text(const ReadResult &r);

// ---- A whole test run ---------------------------------------------------------------
#include "../entropy/entropy.h"

#include <atomic>

struct SampleRun {
    bool opened = false;  // the source was resolved and opened
    std::string why;      // otherwise: why not (one line), and a hint or ""
    std::string hint;
    ByteSource src;  // closed again; its name and whether it is the card's
    uint64_t requested = 0;
    ReadResult read;
    entropy::Verdict verdict;  // of the bytes read (UNKNOWN below MIN_BYTES)
};
// Opens the source the arguments name (the card's hardware RNG by default,
// for args.node), reads args.bytes bytes at most within the timeout, tests
// them as they come and judges them. Memory stays fixed whatever the count.
// The one call for any command that tests a card's bytes (health --sample,
// metrics --sample): run.verdict.state is the verdict, run.verdict.counts
// every count, run.verdict.allow the allowances.
SampleRun sample_test(const SampleArgs &args);
// The same for a caller that must be able to end a run early (a service
// stopping): the source is read in pieces of at most a quarter of a second
// and *stop is looked at between them; a run ended by it ends as a timeout.
SampleRun sample_test(const SampleArgs &args, const std::atomic<bool> &stop);
