#pragma once

#include <cstddef>
#include <string>

#include "filter.h"

struct StreamRun {
    std::string output;
    FilterReport report;
};

// Streams `original` through the filter against `removal`, reading both
// `chunk` bytes at a time; every write after the first `failWritesAfter`
// fails. A removal list that cannot be read leaves its outcome in the report
// and no output.
StreamRun streamThroughFilter(const std::string& original, const std::string& removal,
                              const FilterSettings& settings, std::size_t chunk,
                              std::size_t failWritesAfter = static_cast<std::size_t>(-1));
