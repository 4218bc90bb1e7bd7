#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "filter.h"
#include "lead_bytes.h"
#include "support/random_text.h"
#include "support/reference.h"
#include "support/split_rules.h"
#include "support/streamed_filter.h"
#include "support/visible_bytes.h"

using namespace std::string_literals;

namespace {

// Spelled out here, not taken from the program, so a wrong mark there shows.
constexpr char kMark[] = "\xEF\xBB\xBF";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Random texts, a byte-order mark opening one now and then; without CR for
// texts that are to have LF breaks.
std::string randomText(RandomText& random, bool withCr) {
    static const std::string_view tokens[] = {"a",    "b",    "ab",   "\r", "\n", "\r\n",
                                              "\r\n", "\x80", "\xB0", "\xFF", " ", kMark};
    std::string text = random.next() % 5 == 0 ? kMark : "";
    text += random.of(tokens, 30);
    return withCr ? text : replaceAll(text, "\r", "");
}

bool startsWithMark(const std::string& text) { return text.rfind(kMark, 0) == 0; }

std::string withoutMark(const std::string& text) {
    return startsWithMark(text) ? text.substr(std::size(kMark) - 1) : text;
}

// Cut at every possible place, the stream must give what the whole-text pass
// gives: breaks, lead bytes and byte-order marks split across reads included.
TEST(Filter, StreamingMatchesWholeTextPass) {
    RandomText random(77);
    for (int round = 0; round < 1500; ++round) {
        const std::string original = randomText(random, true);
        const std::string removal = randomText(random, true);
        for (const LeadByteTable* table : everySplitRule()) {
            const std::string mark = startsWithMark(original) ? kMark : "";
            const std::string expected = mark + wholeTextResult(withoutMark(original), withoutMark(removal), *table);
            for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{64}}) {
                const StreamRun run = streamThroughFilter(original, removal, FilterSettings{table, LineBreak::crLf}, chunk);
                ASSERT_EQ(FilterOutcome::done, run.report.outcome);
                ASSERT_EQ(visibleBytes(expected), visibleBytes(run.output))
                    << "round " << round << ", chunk " << chunk << "\noriginal " << visibleBytes(original)
                    << "\nremoval " << visibleBytes(removal);
            }
        }
    }
}

// With LF breaks, a CR-free text behaves as the same text with CR LF breaks.
TEST(Filter, LfBreaksMatchCrLfBreaks) {
    RandomText random(91);
    for (int round = 0; round < 1500; ++round) {
        const std::string original = randomText(random, false);
        const std::string removal = randomText(random, false);
        for (const LeadByteTable* table : {&allHighBytesLead(), &noLeadBytes()}) {
            const std::string mark = startsWithMark(original) ? kMark : "";
            const std::string expected =
                mark + replaceAll(wholeTextResult(replaceAll(withoutMark(original), "\n", "\r\n"),
                                                  replaceAll(withoutMark(removal), "\n", "\r\n"), *table),
                                  "\r\n", "\n");
            for (std::size_t chunk : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
                const StreamRun run = streamThroughFilter(original, removal, FilterSettings{table, LineBreak::lf}, chunk);
                ASSERT_EQ(visibleBytes(expected), visibleBytes(run.output))
                    << "round " << round << ", chunk " << chunk << "\noriginal " << visibleBytes(original)
                    << "\nremoval " << visibleBytes(removal);
            }
        }
    }
}

// Whether the removal list, read whole at once, was found to hold a break.
bool removalHasLineBreak(const std::string& removal, const FilterSettings& settings) {
    bool read = false;
    const RemovalSet set(
        [&](char* into, std::size_t capacity) -> long long {
            if (read) return 0;
            read = true;
            removal.copy(into, capacity);
            return static_cast<long long>(std::min(capacity, removal.size()));
        },
        settings, removal.size());
    return set.traits().hasLineBreak;
}

// The removal list shared out among threads, down to a few bytes each, so its
// parts are cut everywhere: between a CR and its LF, after a lead byte, inside
// a byte-order mark. The lines found must be those of the list read in turn.
TEST(Filter, RemovalListIndexedOnSeveralThreads) {
    RandomText random(4242);
    for (int round = 0; round < 300; ++round) {
        const std::string original = randomText(random, true);
        const std::string removal = randomText(random, true) + randomText(random, true);
        for (const LeadByteTable* table : everySplitRule()) {
            for (const LineBreak style : {LineBreak::crLf, LineBreak::lf}) {
                const StreamRun inTurn = streamThroughFilter(original, removal, FilterSettings{table, style}, 64);
                for (const unsigned threads : {2u, 3u, 8u}) {
                    FilterSettings settings{table, style, threads};
                    settings.leastRemovalBytesPerThread = 1;
                    const StreamRun shared = streamThroughFilter(original, removal, settings, 64);
                    ASSERT_EQ(visibleBytes(inTurn.output), visibleBytes(shared.output))
                        << "round " << round << ", threads " << threads << (style == LineBreak::lf ? ", LF" : "")
                        << "\noriginal " << visibleBytes(original) << "\nremoval " << visibleBytes(removal);
                    ASSERT_EQ(removalHasLineBreak(removal, FilterSettings{table, style}),
                              removalHasLineBreak(removal, settings))
                        << "round " << round << ", threads " << threads << ", removal " << visibleBytes(removal);
                }
            }
        }
    }
}

// A line far longer than the first buffer is carried whole.
TEST(Filter, LinesLongerThanTheBuffer) {
    const std::string longLine(10000, 'q');
    const std::string original = "a\r\n" + longLine + "\r\nb\r\n" + longLine + "x\r\nc";
    const StreamRun run = streamThroughFilter(original, "b\r\n" + longLine, FilterSettings{&noLeadBytes()}, 7);
    EXPECT_EQ("a\r\n" + longLine + "x\r\nc", run.output);
}

TEST(Filter, TraitsOfTheOriginal) {
    const struct {
        const char* original;
        bool hasLf;
        bool hasLineBreak;
    } cases[] = {
        {"a\nb\n", true, false},
        {"a\r\nb\n", true, true},
        {"ab", false, false},
    };
    for (const auto& c : cases) {
        const StreamRun run = streamThroughFilter(c.original, "", FilterSettings{&noLeadBytes()}, 2);
        EXPECT_EQ(c.hasLf, run.report.originalTraits.hasLf) << visibleBytes(c.original);
        EXPECT_EQ(c.hasLineBreak, run.report.originalTraits.hasLineBreak) << visibleBytes(c.original);
    }
}

// A NUL stops the stream: what was decided before it is out, nothing after.
TEST(Filter, NulByteStopsWithoutWritingItsChunk) {
    const std::string original = std::string("a\r\nb\r\nc\0d\r\ne", 13);
    const StreamRun run = streamThroughFilter(original, "", FilterSettings{&noLeadBytes()}, 3);
    EXPECT_EQ(FilterOutcome::notText, run.report.outcome);
    EXPECT_EQ("a\r\nb", run.output);
}

TEST(Filter, WriteFailureStopsTheStream) {
    std::string original;
    for (int i = 0; i < 200000; ++i) original += std::to_string(i) + "\r\n";
    const StreamRun run = streamThroughFilter(original, "", FilterSettings{&noLeadBytes()}, 1 << 16, 1);
    EXPECT_EQ(FilterOutcome::writeFailed, run.report.outcome);
    EXPECT_LT(run.output.size(), original.size());
}

TEST(Filter, RemovalByteOrderMarkIsNotPartOfTheFirstLine) {
    const StreamRun run = streamThroughFilter("a\r\nb\r\nc", kMark + "a\r\nc"s, FilterSettings{&noLeadBytes()}, 64);
    EXPECT_EQ("b\r\n", run.output);
}

}  // namespace
