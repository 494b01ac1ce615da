// The assessment as a table: the estimators' figures per sample and per
// bit, H_original, H_bitstring and the assessed min-entropy, then why any
// estimator did not run.
#include "text.h"

#include <cstdio>
#include <iterator>
#include <string>

// Prints the summary, the table, the entropy results and then the reasons for estimators that did
// not run. The literal and bitstring tracks are shown side by side, and a track that did not run
// leaves its column blank.
void print_assess(const assess::Assessment &a, const std::string &source)
{
    std::printf("Assessed %zu samples of %u bit%s from %s, %u distinct value%s\n", a.samples,
                a.bits, a.bits == 1 ? "" : "s", source.c_str(), a.distinct,
                a.distinct == 1 ? "" : "s");
    // A note replaces the whole table, and the sample-size remark at the end is skipped as well.
    if (!a.note.empty()) {
        std::printf("%s\nAssessed min-entropy: 0 bits per sample\n", a.note.c_str());
        return;
    }
    const assess::Track &L = a.literal, &B = a.bitstring;
    std::printf("\n%-28s %14s %14s\n", "Estimator (SP 800-90B 6.3)", L.run ? "per sample" : "",
                B.run ? "per bit" : "");
    // Each branch fills 14 characters, matching the header, so the columns stay aligned for blanks
    // and "not run" too.
    auto cell = [](const assess::Track &t, const assess::Outcome &o, bool applies) {
        char buf[32];
        if (!t.run || !applies)
            std::snprintf(buf, sizeof buf, "%14s", "");
        else if (!o.ran)
            std::snprintf(buf, sizeof buf, "%14s", "not run");
        else
            std::snprintf(buf, sizeof buf, "%14.6f", o.min_entropy);
        return std::string(buf);
    };
    auto row = [&](const char *name, const assess::Outcome &lo, const assess::Outcome &bo,
                   bool binary_only) {
        // Some estimators apply only to binary samples. For wider samples their literal cell is
        // blank, and the row is dropped altogether if the bitstring track did not run either.
        const bool lit = !binary_only || L.binary;
        if (!(L.run && lit) && !B.run)
            return;
        std::printf("%-28s %s %s\n", name, cell(L, lo, lit).c_str(), cell(B, bo, true).c_str());
    };
    row("Most Common Value", L.mcv, B.mcv, false);
    row("Collision", L.collision, B.collision, true);
    row("Markov", L.markov, B.markov, true);
    row("Compression", L.compression, B.compression, true);
    row("t-Tuple", L.tuple, B.tuple, false);
    row("Longest Repeated Substring", L.lrs, B.lrs, false);
    row("MultiMCW prediction", L.mcw, B.mcw, false);
    row("Lag prediction", L.lag, B.lag, false);
    row("MultiMMC prediction", L.mmc, B.mmc, false);
    row("LZ78Y prediction", L.lz78y, B.lz78y, false);
    std::printf("\n");
    if (L.run)
        std::printf("H_original:  %.6f bits per sample\n", a.h_original);
    // The per-bit figure is scaled by the sample width: 0.9 for 8-bit samples gives 7.2 per
    // sample.
    if (B.run)
        std::printf("H_bitstring: %.6f bits per bit (x %u = %.6f per sample)\n", a.h_bitstring,
                    a.bits, a.h_bitstring * a.bits);
    std::printf("Assessed min-entropy: %.6f bits per sample\n", a.h_assessed);
    // Matched by index with the pointers in all below, so both lists must keep the same order and
    // length.
    const char *names[] = {"Most Common Value", "Collision", "Markov",   "Compression",
                           "t-Tuple",           "LRS",       "MultiMCW", "Lag",
                           "MultiMMC",          "LZ78Y"};
    for (const auto *t : {&L, &B}) {
        if (!t->run)
            continue;
        const assess::Outcome *all[] = {&t->mcv,   &t->collision, &t->markov, &t->compression,
                                        &t->tuple, &t->lrs,       &t->mcw,    &t->lag,
                                        &t->mmc,   &t->lz78y};
        for (std::size_t i = 0; i < std::size(all); ++i) {
            // An estimator that did not run is listed only if it has a reason to show.
            if (!all[i]->ran && !all[i]->why_not.empty())
                std::printf("%s %s: not run, %s\n", t == &L ? "Literal" : "Bitstring", names[i],
                            all[i]->why_not.c_str());
        }
    }
    // 999999 samples bring the note, 1000000 do not.
    if (a.samples < 1000000)
        std::printf("Note: SP 800-90B asks for at least 1000000 samples.\n");
}
