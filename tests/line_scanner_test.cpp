#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line_list.h"
#include "line_scanner.h"
#include "support/random_text.h"
#include "support/reference.h"
#include "support/split_rules.h"
#include "support/visible_bytes.h"

namespace {

const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Where each break of `text` ends, by the literal walk from the start: a
// lead byte takes the next byte with it, whatever it is.
std::vector<std::size_t> breakEnds(const std::string& text, const LineScanner& scanner) {
    std::vector<std::size_t> ends;
    const LeadByteTable& lead = *scanner.leadBytes;
    for (std::size_t p = 0; p < text.size();) {
        const auto byte = static_cast<unsigned char>(text[p]);
        if (scanner.style == LineBreak::lf && byte == '\n') {
            ends.push_back(p += 1);
        } else if (scanner.style == LineBreak::crLf && byte == '\r' && p + 1 < text.size() && text[p + 1] == '\n') {
            ends.push_back(p += 2);
        } else {
            p += lead[byte] ? 2 : 1;
        }
    }
    return ends;
}

// Cuts at every place of random texts, from every line start, against the
// breaks the walk from the start finds: the cut points must be line starts,
// the very ones a whole split would give, for every rule and break style.
TEST(CutPoints, AgreeWithTheWalkFromTheStart) {
    RandomText random(2468);
    const std::string_view tokens[] = {"a", "\r", "\n", "\r\n", "\xB0", "\xB0", "\x80", "\xFF", "\xA1\xA1", "z"};
    for (int round = 0; round < 400; ++round) {
        const std::string text = random.of(tokens, 40);
        for (const LeadByteTable* table : everySplitRule()) {
            for (const LineBreak style : {LineBreak::crLf, LineBreak::lf}) {
                const LineScanner scanner(*table, style);
                const std::vector<std::size_t> ends = breakEnds(text, scanner);
                std::vector<std::size_t> lineStarts = {0};
                lineStarts.insert(lineStarts.end(), ends.begin(), ends.end());
                const auto context = [&](std::size_t lineStart, std::size_t at) {
                    return "text " + visibleBytes(text) + ", line start " + std::to_string(lineStart) + ", at " +
                           std::to_string(at) + ", style " + (style == LineBreak::lf ? "LF" : "CR LF") +
                           (table == &noLeadBytes() ? ", no lead bytes" : ", lead bytes");
                };
                for (const std::size_t lineStart : lineStarts) {
                    for (std::size_t at = lineStart; at <= text.size(); ++at) {
                        // The last break wholly inside [lineStart, at).
                        std::size_t last = lineStart;
                        for (const std::size_t end : ends) {
                            if (end > lineStart && end <= at) last = end;
                        }
                        ASSERT_EQ(last, lastLineStart(bytesOf(text), lineStart, at, scanner)) << context(lineStart, at);
                        // The first line start at or after `at`.
                        std::size_t next = text.size();
                        for (const std::size_t start : lineStarts) {
                            if (start >= at) {
                                next = start;
                                break;
                            }
                        }
                        ASSERT_EQ(next, lineStartFrom(bytesOf(text), lineStart, at, text.size(), scanner))
                            << context(lineStart, at);
                    }
                }
            }
        }
    }
}

// The batch search and the search for one break against the walk from the
// start, for every lead-byte table of a code page (one range of lead bytes
// or several) and both break styles. Runs of lead bytes of every length come
// before the breaks, long ones too, as in double-byte text where both bytes
// of most characters lead; batches of one to three breaks put breaks at the
// very start of a batch.
TEST(LineBreaks, AgreeWithTheWalkFromTheStart) {
    const auto tableOf = [](int codePage) {
        LeadByteTable table;
        leadBytesOfCodePage(codePage, table);
        return table;
    };
    const LeadByteTable tables[] = {allHighBytesLead(), tableOf(936), tableOf(932), tableOf(1361), noLeadBytes()};
    RandomText random(97531);
    // Lead bytes of the different tables, with their neighbours that are not.
    const std::string_view tokens[] = {
        "a", "\r\n", "\r\n", "\r", "\n", "\xB0", "\xA1", "\x80", "\x81", "\x9F", "\xA0", "\xD3", "\xD4",
        "\xD8", "\xDE", "\xDF", "\xE0", "\xF9", "\xFC", "\xFD", "\xFE", "\xFF",
        "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1", "\xE0\x81\xE0\x81\xE0\x81\xE0\x81\xE0\x81\xE0\x81\xE0",
        "qqqqqqqqqqqqqqq"};
    // Runs of lead bytes that fill a 64-byte stretch of the search or more,
    // of both parities, so a run's count goes on from one stretch into the next.
    const std::string longRuns[] = {std::string(64, '\xB0'), std::string(65, '\xB0'), std::string(127, '\xE0')};
    for (int round = 0; round < 300; ++round) {
        std::string text = random.of(tokens, 60);
        if (round % 3 == 0) text.insert(text.size() * (round % 7) / 7, longRuns[round % 9 / 3]);
        for (const LeadByteTable& table : tables) {
            for (const LineBreak style : {LineBreak::crLf, LineBreak::lf}) {
                const LineScanner scanner(table, style);
                const std::size_t breakLength = lineBreakLength(style);
                std::vector<std::size_t> expected;
                for (const std::size_t end : breakEnds(text, scanner)) expected.push_back(end - breakLength);
                const std::string context = "text " + visibleBytes(text) + ", round " + std::to_string(round) +
                                            ", style " + (style == LineBreak::lf ? "LF" : "CR LF");

                for (const std::size_t capacity : {1, 2, 3, 1024}) {
                    std::vector<std::size_t> found;
                    std::size_t breaks[1024];
                    for (std::size_t lineStart = 0;;) {
                        const std::size_t count =
                            findLineBreaks(bytesOf(text), lineStart, text.size(), scanner, breaks, capacity);
                        found.insert(found.end(), breaks, breaks + count);
                        if (count < capacity) break;
                        lineStart = found.back() + breakLength;
                    }
                    ASSERT_EQ(expected, found) << context << ", capacity " << capacity;
                }

                std::size_t lineStart = 0;
                for (const std::size_t breakAt : expected) {
                    ASSERT_EQ(breakAt, findLineBreak(bytesOf(text), lineStart, text.size(), scanner)) << context;
                    lineStart = breakAt + breakLength;
                }
                ASSERT_EQ(kNoLineBreak, findLineBreak(bytesOf(text), lineStart, text.size(), scanner)) << context;
            }
        }
    }
}

// A table of more ranges of lead bytes than the word-wise test takes is
// read byte by byte. No code page known here has more than three, but a
// table can come from the system (the window asks Windows for its code
// page's), and any table must split as the literal walk does: the lines of
// the window's split, the breaks found one by one and in batches in either
// style, and where a text may be cut.
TEST(LineBreaks, TablesOfManyRangesAgreeWithTheWalkFromTheStart) {
    const auto tableOf = [](std::initializer_list<std::pair<int, int>> ranges) {
        LeadByteTable table;
        for (const auto& [first, last] : ranges) {
            for (int byte = first; byte <= last; ++byte) table.isLead[static_cast<std::size_t>(byte)] = true;
        }
        return table;
    };
    // Four ranges, one more than the most the word-wise test takes, and
    // five, of one byte and of many.
    const LeadByteTable tables[] = {
        tableOf({{0x81, 0x84}, {0x90, 0x9F}, {0xB0, 0xC0}, {0xE0, 0xEF}}),
        tableOf({{0x81, 0x81}, {0x88, 0x9F}, {0xA1, 0xA1}, {0xB0, 0xC0}, {0xE0, 0xFE}}),
    };
    for (const LeadByteTable& table : tables) ASSERT_EQ(LeadByteRanges::kMost + 1, leadByteRangesOf(table).count);

    const auto shown = [](const std::vector<ReferenceLine>& lines) {
        std::string text;
        for (const ReferenceLine& line : lines) text += (line ? visibleBytes(*line) : "(empty)") + " ";
        return text;
    };
    RandomText random(8642);
    // The ends of every range and the bytes just outside them.
    const std::string_view tokens[] = {
        "a", "\r\n", "\r\n", "\r", "\n", "\x80", "\x81", "\x82", "\x84", "\x85", "\x87", "\x88", "\x8F", "\x90",
        "\x9F", "\xA0", "\xA1", "\xA2", "\xAF", "\xB0", "\xC0", "\xC1", "\xDF", "\xE0", "\xEF", "\xF0", "\xFE",
        "\xFF", "\xB0\xA1\xB0\xA1\xB0\xA1", "qqqqqqqqqqqqqqqqqqqq"};
    // Runs of lead bytes over a 64-byte stretch of the search, of both parities.
    const std::string longRuns[] = {std::string(64, '\x90'), std::string(65, '\xE5'), std::string(127, '\x81')};
    for (int round = 0; round < 300; ++round) {
        std::string text = random.of(tokens, 80);
        if (round % 3 == 0) text.insert(text.size() * (round % 7) / 7, longRuns[round % 9 / 3]);
        for (std::size_t t = 0; t < std::size(tables); ++t) {
            const LeadByteTable& table = tables[t];
            const std::string context = "table " + std::to_string(t) + ", round " + std::to_string(round) + ", text " +
                                        visibleBytes(text);
            ASSERT_EQ(shown(referenceSplit(text, table)), shown(linesOf(splitLines(text.c_str(), table)))) << context;

            for (const LineBreak style : {LineBreak::crLf, LineBreak::lf}) {
                const LineScanner scanner(table, style);
                const std::size_t breakLength = lineBreakLength(style);
                const std::vector<std::size_t> ends = breakEnds(text, scanner);
                std::vector<std::size_t> expected;
                for (const std::size_t end : ends) expected.push_back(end - breakLength);
                const std::string styled = context + (style == LineBreak::lf ? ", LF" : ", CR LF");

                for (const std::size_t capacity : {1, 3, 1024}) {
                    std::vector<std::size_t> found;
                    std::size_t breaks[1024];
                    for (std::size_t lineStart = 0;;) {
                        const std::size_t count =
                            findLineBreaks(bytesOf(text), lineStart, text.size(), scanner, breaks, capacity);
                        found.insert(found.end(), breaks, breaks + count);
                        if (count < capacity) break;
                        lineStart = found.back() + breakLength;
                    }
                    ASSERT_EQ(expected, found) << styled << ", capacity " << capacity;
                }
                std::size_t lineStart = 0;
                for (const std::size_t breakAt : expected) {
                    ASSERT_EQ(breakAt, findLineBreak(bytesOf(text), lineStart, text.size(), scanner)) << styled;
                    lineStart = breakAt + breakLength;
                }
                ASSERT_EQ(kNoLineBreak, findLineBreak(bytesOf(text), lineStart, text.size(), scanner)) << styled;

                // Where a text may be cut: character boundaries by the walk,
                // the last line start before a place and the first after it.
                std::vector<bool> boundary(text.size() + 2, false);
                for (std::size_t p = 0; p <= text.size(); p += p < text.size() && table[bytesOf(text)[p]] ? 2 : 1) {
                    boundary[p] = true;
                }
                for (std::size_t at = 0; at <= text.size(); ++at) {
                    ASSERT_EQ(boundary[at], isCharacterBoundary(bytesOf(text), 0, at, scanner)) << styled << ", at " << at;
                    std::size_t last = 0;
                    std::size_t next = text.size();
                    for (const std::size_t end : ends) {
                        if (end <= at) last = end;
                        if (end >= at && next == text.size()) next = end;
                    }
                    if (at == 0) next = 0;
                    ASSERT_EQ(last, lastLineStart(bytesOf(text), 0, at, scanner)) << styled << ", at " << at;
                    ASSERT_EQ(next, lineStartFrom(bytesOf(text), 0, at, text.size(), scanner)) << styled << ", at " << at;
                }
            }
        }
    }
}

// The parity rule at work: a run of lead bytes before a CR LF pairs off
// from the last byte that is not a lead byte.
TEST(CutPoints, ParityOfTheLeadRun) {
    struct Case {
        const char* text;
        std::size_t at;
        bool boundary;
    };
    const Case cases[] = {
        {"a\xB0\xB0\r\n", 3, true},    // two lead bytes: one character, then CR
        {"a\xB0\xB0\xB0\r\n", 4, false},  // three: the CR is the third's second byte
        {"\xB0\xB0\xB0\r\n", 3, false},   // from the start, the same
        {"\xB0\r\n", 1, false},
        {"\xB0\r\n", 2, true},
        {"ab", 1, true},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(c.boundary, isCharacterBoundary(bytesOf(text), 0, c.at, LineScanner(gbkLeadBytes(), LineBreak::crLf)))
            << visibleBytes(text) << " at " << c.at;
    }
}

// The count sizes the removal index: too low, and lines are set aside
// instead of placed; a NUL missed lets a file that is not text through.
// Lengths around the word, the vector's step and the 255-word block (and the
// vector's 63 steps of 64 bytes), and bytes that
// differ from LF or NUL only in the top bit or by a carry; a NUL anywhere,
// the last byte and a block's first and last byte included.
TEST(ByteCensus, AgreesWithACountByteByByte) {
    RandomText random(97);
    const std::string_view tokens[] = {"\n", "\n\n", "\x8A", "\x0B", "\x09", "\xFF", "\x80", "\x01", "a"};
    for (const std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 2039, 2040, 2041, 4031, 4032, 4033, 4088, 5000, 70000}) {
        std::string text;
        while (text.size() < length) text += random.of(tokens, 9);
        text.resize(length);
        std::size_t expected = 0;
        for (const char byte : text) expected += byte == '\n';
        const ByteCensus census = takeCensus(text.data(), text.size());
        EXPECT_EQ(expected, census.lineFeeds) << "length " << length;
        EXPECT_FALSE(census.hasNul) << "length " << length;
        for (const std::size_t nulAt : {std::size_t{0}, length / 2, length - 1, std::size_t{4031}, std::size_t{4032}}) {
            if (nulAt >= length) continue;
            std::string withNul = text;
            withNul[nulAt] = '\0';
            EXPECT_TRUE(takeCensus(withNul.data(), withNul.size()).hasNul) << "length " << length << ", NUL at " << nulAt;
        }
    }
    const std::string allWanted(70000, '\n');
    EXPECT_EQ(allWanted.size(), takeCensus(allWanted.data(), allWanted.size()).lineFeeds);
}

}  // namespace
