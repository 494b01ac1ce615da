// A whole test run: open, read while testing, judge.
#include "sample.h"

#include <algorithm>

namespace {

void feed(void *ctx, const uint8_t *p, size_t n)
{
    static_cast<entropy::Tester *>(ctx)->feed(p, n);
}

// The longest one piece of a stoppable run waits, and the most it asks for.
constexpr uint64_t PIECE_NS = 250000000;
constexpr uint64_t PIECE_BYTES = uint64_t(1) << 16;

// Reads want bytes in pieces, each bounded by PIECE_NS, looking at stop
// between them; ends as one read would, a stop as a timeout.
ReadResult read_pieces(const ByteSource &src, uint64_t want, uint64_t deadline,
                       entropy::Tester &tester, const std::atomic<bool> &stop)
{
    ReadResult r;
    while (r.bytes < want) {
        if (stop.load()) {
            r.end = ReadEnd::timeout;
            return r;
        }
        uint64_t now = sample_now_ns();
        if (deadline != 0 && now >= deadline) {
            r.end = ReadEnd::timeout;
            return r;
        }
        uint64_t piece_end = now + PIECE_NS;
        if (deadline != 0)
            piece_end = std::min(piece_end, deadline);
        ReadResult p =
            source_read(src, std::min(want - r.bytes, PIECE_BYTES), piece_end, feed, &tester);
        r.bytes += p.bytes;
        if (p.end == ReadEnd::end_of_input || p.end == ReadEnd::error) {
            r.end = p.end;
            r.err = p.err;
            return r;
        }
    }
    r.end = ReadEnd::complete;
    return r;
}

SampleRun run(const SampleArgs &args, const std::atomic<bool> *stop)
{
    SampleRun run;
    run.requested = args.bytes;
    uint64_t deadline = sample_deadline(args.timeout_s);
    entropy::Tester tester(args.min_entropy);
    run.opened = source_open(args.from, args.node, deadline, run.src, run.why, run.hint);
    if (run.opened) {
        run.read = stop != nullptr ? read_pieces(run.src, args.bytes, deadline, tester, *stop)
                                   : source_read(run.src, args.bytes, deadline, feed, &tester);
        source_close(run.src);
    }
    run.verdict = entropy::judge(tester.counts());
    return run;
}

}  // namespace

SampleRun sample_test(const SampleArgs &args) { return run(args, nullptr); }

SampleRun sample_test(const SampleArgs &args, const std::atomic<bool> &stop)
{
    return run(args, &stop);
}
