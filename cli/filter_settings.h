#pragma once

// How the filter cuts, compares and reports lines: shared by the removal set,
// the writer of kept lines and the streams of the original.

#include <cstddef>
#include <string_view>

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
    std::string_view ideographicSpace;  // its bytes in the text's encoding; none when it has no such character
    bool ignoreCase = false;
    // The lead bytes that tell the compared text's characters apart, when
    // they are not the split's: text read in its own encoding splits at
    // every LF, whatever its code page.
    const LeadByteTable* characterLeadBytes = nullptr;
    // The original is compared as UTF-8: its lines that hold an invalid
    // sequence are counted, for a warning.
    bool countInvalidUtf8 = false;
    // The lines the removal lists hold are the ones kept, the others go (--common).
    bool keepListed = false;
};

LineScanner scannerOf(const FilterSettings& settings);
// The scanner that tells the compared text's characters apart.
LineScanner characterScannerOf(const FilterSettings& settings);
MatchRules matchRulesOf(const FilterSettings& settings);

// Writes all `length` bytes; false on a write error.
using WriteAll = FunctionRef<bool(const char* bytes, std::size_t length)>;

class RemovalIndex;
class DistinctLines;

// What decides the original's lines: the removal index, the settings that
// split them and make their keys, and with --unique the keys of the lines
// kept so far, so that a line is kept only the first time.
struct Decider {
    const RemovalIndex* index;
    const FilterSettings* settings;
    DistinctLines* distinct = nullptr;
};

enum class FilterOutcome { done, readFailed, writeFailed, notText };

// A read that failed or met a NUL, as the filter reports it; done otherwise.
FilterOutcome outcomeOf(LineReader::Status status);
