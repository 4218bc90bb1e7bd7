#pragma once

// What the fast code is checked against: slow, literal versions of line
// splitting and line removal (the splitter walks the text byte by byte in one
// pass, the removal pass scans the whole removal list for every original
// line), and for the streaming filter, the whole-text pass.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lead_bytes.h"
#include "line_list.h"

// A line as the tests see it; std::nullopt is an absent (empty) line.
using ReferenceLine = std::optional<std::string>;

std::vector<ReferenceLine> referenceSplit(std::string_view text, const LeadByteTable& leadBytes);

// The pieces, one string each, in the order a sink would receive them.
std::vector<std::string> referenceRemove(const LineList& original, const LineList& removal);

// The lines of a LineList, read through its numbered access.
std::vector<ReferenceLine> linesOf(const LineList& list);

// What the whole-text pass (splitLines, removeLines) appends to an empty
// result box: its pieces, one after another.
std::string wholeTextResult(const std::string& original, const std::string& removal, const LeadByteTable& leadBytes);

// How the command-line filter may cut and compare lines beyond the window's
// rules: LF breaks whose CR belongs to the break, blanks at either end let
// go (with the ideographic space A1 A1 among them), ASCII letters folded.
struct ReferenceOptions {
    const LeadByteTable* leadBytes;
    bool lf = false;
    bool trim = false;
    std::string ideographicSpace;  // its bytes, a blank under trim; none when empty
    bool ignoreCase = false;
    bool unique = false;  // a line goes when its key was kept before
    bool common = false;  // the lines a list holds are kept, the others go
};

// What the command-line filter writes for `original` against the removal
// lists, spelled out: each text's leading byte-order mark set apart (the
// original's written first), the texts walked character by character into
// lines, each line's key made character by character, and every original
// key compared with every removal key (and with every key kept before, to
// keep each key once). Kept lines go out as the window's
// pieces do, or with LF breaks, each with the ending it had.
std::string referenceFilter(const std::string& original, const std::vector<std::string>& removals,
                            const ReferenceOptions& options);

