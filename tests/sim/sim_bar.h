// A BAR in memory for the simulator's tests, with the tool's view of it.
#pragma once

#include "bar_layout.h"
#include "bar_words.h"
#include "model.h"

#include <vector>

struct TestBar {
    std::vector<uint32_t> words = std::vector<uint32_t>(BAR_WORDS, 0xA5A5A5A5);
    uint32_t *bar() { return words.data(); }
    uint32_t q(uint32_t off) { return bar_load(bar(), WIN_QRNG + off); }
    uint32_t sys(uint32_t off) { return bar_load(bar(), WIN_SYSINFO + off); }
    uint32_t at(uint32_t bar_off) { return bar_load(bar(), bar_off); }
    // What the tool's wr() does.
    void wr(uint32_t off, uint32_t v) { bar_store(bar(), WIN_QRNG + off, v); }
};

// A card filled from p and taken over by the model at t0.
struct TestCard {
    TestBar b;
    SimModel m;
    uint64_t now = 0;

    explicit TestCard(const Profile &p = Profile{}, uint64_t t0 = 1000000) : now(t0)
    {
        fill_bar(b.bar(), p);
        model_start(m, b.bar(), p, now);
        model_step(m, b.bar(), now);
    }
    // Polls every millisecond for ms milliseconds.
    void run(uint64_t ms)
    {
        for (uint64_t i = 0; i < ms; i++)
            model_step(m, b.bar(), ++now);
    }
    // The tool writes, and the next poll comes 1 ms later.
    void wr(uint32_t off, uint32_t v)
    {
        b.wr(off, v);
        run(1);
    }
    uint32_t q(uint32_t off) { return b.q(off); }
    uint32_t rate(uint32_t i)
    {
        return (uint64_t(b.q(RATES_HI)) << 32 | b.q(RATES_LO)) >> (8 * i) & 0xFF;
    }
    // The bring-up as the tool does it, without the polling.
    void bring_up(uint32_t mask = 0xFFFFFFFF)
    {
        b.wr(QRNG_MASK, mask);
        b.wr(SPI_STANDBY, 10000);
        wr(CTRL, 0x18);
        run(100);
        wr(CTRL, 0x19);
        run(500);
        wr(CTRL, 0x1D);
        run(100);
        wr(CTRL, 0x1B);
        run(2000);
        b.wr(SPI_DATA, 0x20100001);
        b.wr(SPI_MASK, 0xFF);
        run(1);
    }
};
