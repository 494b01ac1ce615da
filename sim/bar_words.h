// Word access to the simulated BAR: a uint32_t view of the 512 KiB file,
// indexed by window base plus byte offset. The tool maps the same file and
// reads and writes it with plain 32-bit accesses, so every access here is
// atomic, and a register the tool may also write is only ever replaced with
// a compare-and-swap against the value the model last saw there.
#pragma once

#include "card/card.h"

#include <atomic>
#include <cstdint>

constexpr uint32_t BAR_WORDS = BAR_MAP_SIZE / 4;

inline uint32_t bar_load(uint32_t *bar, uint32_t byte_off)
{
    return std::atomic_ref<uint32_t>(bar[byte_off / 4]).load();
}

inline void bar_store(uint32_t *bar, uint32_t byte_off, uint32_t value)
{
    std::atomic_ref<uint32_t>(bar[byte_off / 4]).store(value);
}

// Replaces expected by desired; false (and expected updated to what is
// there) when the word no longer holds expected.
inline bool bar_cas(uint32_t *bar, uint32_t byte_off, uint32_t &expected, uint32_t desired)
{
    return std::atomic_ref<uint32_t>(bar[byte_off / 4]).compare_exchange_strong(expected, desired);
}
