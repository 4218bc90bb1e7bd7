#pragma once

// While one lives, removal indexes constructed keep only the hash bits in
// `mask`, so lines share buckets and a long line's hash bits on purpose: the
// index must then tell them apart by their bytes alone.

#include <cstdint>

#include "removal_index.h"

class WeakIndexHash {
public:
    // 0: every line in one bucket with the same hash bits. kFewHashes: a few
    // homes and a few hash bits, so chains cross buckets and wrap the table.
    static constexpr std::uint64_t kFewHashes = 0xC000000000000003ull;

    explicit WeakIndexHash(std::uint64_t mask) { setRemovalIndexHashMaskForTests(mask); }
    ~WeakIndexHash() { setRemovalIndexHashMaskForTests(~std::uint64_t{0}); }
    WeakIndexHash(const WeakIndexHash&) = delete;
    WeakIndexHash& operator=(const WeakIndexHash&) = delete;
};
