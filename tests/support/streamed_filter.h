#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "filter.h"

struct StreamRun {
    std::string output;
    FilterReport report;
    std::size_t originalRead = 0;  // bytes of the original handed to the filter
};

inline constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// How a stream is driven. Both texts are read `chunk` bytes at a time, and no
// read of the original crosses `cutAt`: a failing read there with
// `failReadAtCut`, else the reads go on from there.
struct StreamShape {
    std::size_t chunk;
    std::size_t bufferSize = 0;  // the filter's chunkSize; 0 for `chunk`
    std::size_t failWritesAfter = kNever;  // every write after this many fails
    std::size_t cutAt = kNever;
    bool failReadAtCut = false;
    bool removalInMemory = false;  // the removal lists handed over whole, as a mapped file is
    bool unique = false;           // each line kept only the first time (-u)
};

// Streams `original` through the filter against the removal lists. A
// removal list that cannot be read leaves its outcome in the report and no
// output.
StreamRun streamThroughFilter(const std::string& original, const std::vector<std::string>& removals,
                              const FilterSettings& settings, const StreamShape& shape);

inline StreamRun streamThroughFilter(const std::string& original, const std::string& removal,
                                     const FilterSettings& settings, const StreamShape& shape) {
    return streamThroughFilter(original, std::vector<std::string>{removal}, settings, shape);
}
