#pragma once

// How the filter cuts, compares and reports lines: shared by the removal set,
// the writer of kept lines and the streams of the original.

#include <cstddef>

#include "function_ref.h"
#include "line_reader.h"
#include "line_keys.h"
#include "line_scanner.h"

struct FilterSettings {
    const LeadByteTable* leadBytes;
    LineBreak lineBreak = LineBreak::crLf;
    unsigned threads = 1;  // the threads that index and decide; 1 does it all on the caller's
    // The least removal text worth a thread of its own: starting one costs
    // more than indexing a small list. Tests shrink it to share out small texts.
    std::size_t leastRemovalBytesPerThread = std::size_t{1} << 18;
    // What of a line is compared (line_keys.h); with LF breaks, a CR before
    // the LF belongs to the break.
    bool trim = false;
    bool ideographicSpaceIsBlank = false;
    bool ignoreCase = false;
};

LineScanner scannerOf(const FilterSettings& settings);
MatchRules matchRulesOf(const FilterSettings& settings);

// Writes all `length` bytes; false on a write error.
using WriteAll = FunctionRef<bool(const char* bytes, std::size_t length)>;

enum class FilterOutcome { done, readFailed, writeFailed, notText };

// A read that failed or met a NUL, as the filter reports it; done otherwise.
FilterOutcome outcomeOf(LineReader::Status status);
