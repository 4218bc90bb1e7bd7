#pragma once

#include <cstddef>

#include "lead_bytes.h"
#include "line_list.h"

// Finding line breaks in a byte range, shared by splitLines and the command-line
// tool's line reader.
//
// A line break is CR LF (or LF alone in LineBreak::lf mode) found at a
// character boundary: scanning starts at the first byte of a line, a lead byte
// takes the byte after it along, whatever that byte is. So with 0x80 to 0xFF
// as lead bytes, "y \xB0 CR LF z" is one line, while "y \xB0 CR LF CR LF z"
// breaks after its second CR LF.

enum class LineBreak { crLf, lf };

inline std::size_t lineBreakLength(LineBreak style) { return style == LineBreak::crLf ? 2 : 1; }

// The lead bytes as a few ranges of byte values, so that eight bytes at a
// time can be told lead or not. Every code page known has at most three.
struct LeadByteRanges {
    static constexpr std::size_t kMost = 3;
    std::size_t count = 0;  // kMost + 1 when the table has more: tested byte by byte
    unsigned char first[kMost] = {};
    unsigned char last[kMost] = {};
};

LeadByteRanges leadByteRangesOf(const LeadByteTable& table);

struct LineScanner {
    const LeadByteTable* leadBytes;
    LineBreak style = LineBreak::crLf;
    bool anyLeadByte;  // cached leadBytes->any(): lets the scan take a fast path
    LeadByteRanges leadRanges;

    LineScanner(const LeadByteTable& table, LineBreak breakStyle)
        : leadBytes(&table), style(breakStyle), anyLeadByte(table.any()), leadRanges(leadByteRangesOf(table)) {}
};

inline constexpr std::size_t kNoLineBreak = static_cast<std::size_t>(-1);

// Returns the offset of the first byte of the first line break in
// [lineStart, end), or kNoLineBreak. `lineStart` must be the start of a line
// (the start of the text or just after a break). A lead byte that is the last
// byte of the range may still pair with a byte beyond `end`; the answer for a
// longer range never contradicts a break found in a shorter one.
std::size_t findLineBreak(const unsigned char* bytes, std::size_t lineStart, std::size_t end,
                          const LineScanner& scanner);

// Finds, in order, the line breaks that close the lines of [lineStart, end),
// as findLineBreak would one after another with each next line starting just
// past the break before. Stores the offsets of the first bytes of up to
// `capacity` breaks in `breaks` and returns how many it stored: fewer than
// `capacity` means there are no more. Callers find many lines in one call
// instead of paying a call per line.
std::size_t findLineBreaks(const unsigned char* bytes, std::size_t lineStart, std::size_t end,
                           const LineScanner& scanner, std::size_t* breaks, std::size_t capacity);

// What a reader must know of every byte it reads, found in one pass: the
// LFs bound the text's lines, and a NUL means it is not text. At the speed of
// memory: std::count widens every byte's match to 64 bits.
struct ByteCensus {
    std::size_t lineFeeds = 0;
    bool hasNul = false;
};
ByteCensus takeCensus(const char* bytes, std::size_t length);

// Where a text can be cut into parts that split alone, for sharing it among
// threads, without walking it from its start. A byte that is not a lead byte
// always ends a character, so the parity of the run of lead bytes just before
// a position tells whether the position is a character boundary.

// Whether `at` is a character boundary, given that `boundary` <= `at` is one
// (a line start is). Only the scanner's lead bytes count, not its break style.
bool isCharacterBoundary(const unsigned char* bytes, std::size_t boundary, std::size_t at,
                         const LineScanner& scanner);

// The start of the last line of [lineStart, end) that a break in the range
// opens (just past the range's last break), or `lineStart` when it holds none.
std::size_t lastLineStart(const unsigned char* bytes, std::size_t lineStart, std::size_t end,
                          const LineScanner& scanner);

// The start of the first line that starts at or after `from` (lineStart <=
// from), or `end` when no break ends in [from, end]. `lineStart` is a line start.
std::size_t lineStartFrom(const unsigned char* bytes, std::size_t lineStart, std::size_t from, std::size_t end,
                          const LineScanner& scanner);

// Calls onLine(start, breakAt) for every line of [lineStart, end) that a
// break closes, in order, `breakAt` being where its break begins. Returns
// where the line after the last break starts: `end` when the range ends in a
// break, else the start of a line with no break yet. One call finds a batch
// of breaks, so lines cost no call each.
template <typename OnLine>
std::size_t forEachClosedLine(const unsigned char* bytes, std::size_t lineStart, std::size_t end,
                              const LineScanner& scanner, OnLine onLine) {
    constexpr std::size_t kBreaksAtOnce = 1024;
    std::size_t breaks[kBreaksAtOnce];
    const std::size_t breakLength = lineBreakLength(scanner.style);
    for (;;) {
        const std::size_t found = findLineBreaks(bytes, lineStart, end, scanner, breaks, kBreaksAtOnce);
        for (std::size_t k = 0; k < found; ++k) {
            onLine(lineStart, breaks[k]);
            lineStart = breaks[k] + breakLength;
        }
        if (found < kBreaksAtOnce) return lineStart;
    }
}

// Hands the lines of `text` in [begin, end) to onBatch(lines, count,
// lastLineOpen) a batch at a time, so that a batch's look-ups or insertions
// overlap; the line after the last break goes too when `lastLineToo`, and
// `lastLineOpen` tells the batch it ends. Returns where that line starts.
template <typename OnBatch>
std::size_t forEachLineBatch(const char* text, std::size_t begin, std::size_t end, const LineScanner& scanner,
                             bool lastLineToo, OnBatch&& onBatch) {
    constexpr std::size_t kBatch = 1024;
    LineView batch[kBatch];
    std::size_t count = 0;
    const auto take = [&](std::size_t start, std::size_t stop) {
        batch[count++] = LineView{text + start, stop - start};
        if (count == kBatch) {
            onBatch(batch, count, false);
            count = 0;
        }
    };
    const std::size_t lastStart =
        forEachClosedLine(reinterpret_cast<const unsigned char*>(text), begin, end, scanner, take);
    const bool lastLineOpen = lastLineToo && lastStart < end;
    if (lastLineOpen) batch[count++] = LineView{text + lastStart, end - lastStart};
    if (count > 0) onBatch(batch, count, lastLineOpen);
    return lastStart;
}
