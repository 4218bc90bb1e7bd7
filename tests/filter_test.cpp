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

// A thread count with the way the stream is read: on one thread cut at every
// place, on several in blocks so small that a text spans many of them, the
// ring of blocks wraps, and reads now fill a block, now stop short of it.
struct ThreadedShape {
    unsigned threads;
    StreamShape shape;
};

const ThreadedShape kShapes[] = {
    {1, {.chunk = 1}},  {1, {.chunk = 2}},  {1, {.chunk = 3}},
    {1, {.chunk = 5}},  {1, {.chunk = 64}}, {2, {.chunk = 1, .bufferSize = 4}},
    {2, {.chunk = 5}},  {2, {.chunk = 64, .bufferSize = 6}}, {8, {.chunk = 3, .bufferSize = 4}},
};

// Starting threads costs more than a short text's filtering: the shapes on
// several threads take every third round.
bool shapeTakesRound(const ThreadedShape& shape, int round) { return shape.threads == 1 || round % 3 == 0; }

constexpr unsigned kThreadCounts[] = {1, 2, 8};

// Cut at every possible place and decided on any number of threads, the
// stream must give what the whole-text pass gives: breaks, lead bytes and
// byte-order marks split across reads and blocks included.
TEST(Filter, StreamingMatchesWholeTextPass) {
    RandomText random(77);
    for (int round = 0; round < 1500; ++round) {
        const std::string original = randomText(random, true);
        const std::string removal = randomText(random, true);
        for (const LeadByteTable* table : everySplitRule()) {
            const std::string mark = startsWithMark(original) ? kMark : "";
            const std::string expected = mark + wholeTextResult(withoutMark(original), withoutMark(removal), *table);
            for (const ThreadedShape& s : kShapes) {
                if (!shapeTakesRound(s, round)) continue;
                const StreamRun run =
                    streamThroughFilter(original, removal, {table, LineBreak::crLf, s.threads}, s.shape);
                ASSERT_EQ(FilterOutcome::done, run.report.outcome);
                ASSERT_EQ(visibleBytes(expected), visibleBytes(run.output))
                    << "round " << round << ", threads " << s.threads << ", chunk " << s.shape.chunk << ", buffer "
                    << s.shape.bufferSize << "\noriginal " << visibleBytes(original) << "\nremoval "
                    << visibleBytes(removal);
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
            for (const ThreadedShape& s : kShapes) {
                if (!shapeTakesRound(s, round)) continue;
                const StreamRun run = streamThroughFilter(original, removal, {table, LineBreak::lf, s.threads}, s.shape);
                ASSERT_EQ(visibleBytes(expected), visibleBytes(run.output))
                    << "round " << round << ", threads " << s.threads << ", chunk " << s.shape.chunk << ", buffer "
                    << s.shape.bufferSize << "\noriginal " << visibleBytes(original) << "\nremoval "
                    << visibleBytes(removal);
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
                const StreamRun inTurn = streamThroughFilter(original, removal, FilterSettings{table, style}, {.chunk = 64});
                for (const unsigned threads : {2u, 3u, 8u}) {
                    FilterSettings settings{table, style, threads};
                    settings.leastRemovalBytesPerThread = 1;
                    const StreamRun shared = streamThroughFilter(original, removal, settings, {.chunk = 64});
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
    for (unsigned threads : kThreadCounts) {
        const StreamRun run =
            streamThroughFilter(original, "b\r\n" + longLine, {&noLeadBytes(), LineBreak::crLf, threads}, {.chunk = 7});
        EXPECT_EQ("a\r\n" + longLine + "x\r\nc", run.output) << threads << " threads";
    }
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
        for (unsigned threads : kThreadCounts) {
            const StreamRun run =
                streamThroughFilter(c.original, "", {&noLeadBytes(), LineBreak::crLf, threads}, {.chunk = 2});
            EXPECT_EQ(c.hasLf, run.report.originalTraits.hasLf) << visibleBytes(c.original) << ", " << threads;
            EXPECT_EQ(c.hasLineBreak, run.report.originalTraits.hasLineBreak) << visibleBytes(c.original) << ", " << threads;
        }
    }
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + "\r\n";
    return text;
}

// A failed read or a NUL ends the stream: the lines that the reads before it
// closed are out, the last without its break, and nothing after them; the
// same on any number of threads, whether those reads filled a buffer or left
// lines waiting in one.
TEST(Filter, FailedReadsKeepWhatCameBefore) {
    const std::string numbers = numberedLines(100000);
    // Reads of kFirstReadSize fill the first block of five and one more
    // read's worth of the next: those lines still wait there when the read
    // after them fails.
    const std::size_t middle = 6 * kFirstReadSize;
    const std::string closedBeforeMiddle = numbers.substr(0, numbers.rfind("\r\n", middle - 2));
    const std::string withNul = numbers.substr(0, middle) + '\0' + numbers.substr(middle);
    const std::string small = "a\r\nb\r\ncd\r\ne";
    constexpr StreamShape kUsualReads{.chunk = 1 << 16, .bufferSize = kFirstReadSize * 5};
    const struct {
        std::string original;
        StreamShape shape;  // where it is cut, and whether the read there fails
        FilterOutcome outcome;
        std::string expected;
    } cases[] = {
        {std::string("a\r\nb\r\nc\0d\r\ne", 13), {.chunk = 3}, FilterOutcome::notText, "a\r\nb"},
        {small, {.chunk = 3, .cutAt = 7, .failReadAtCut = true}, FilterOutcome::readFailed, "a\r\nb"},
        {small, {.chunk = 3, .cutAt = 6, .failReadAtCut = true}, FilterOutcome::readFailed, "a\r\nb"},
        {small, {.chunk = 3, .cutAt = 5, .failReadAtCut = true}, FilterOutcome::readFailed, "a"},
        {kMark + "a\r\nb"s, {.chunk = 3, .cutAt = 2, .failReadAtCut = true}, FilterOutcome::readFailed, ""},
        {kMark + "a\r\nb"s, {.chunk = 3, .cutAt = 3, .failReadAtCut = true}, FilterOutcome::readFailed, kMark},
        {withNul, {.chunk = kUsualReads.chunk, .bufferSize = kUsualReads.bufferSize, .cutAt = middle},
         FilterOutcome::notText, closedBeforeMiddle},
        {numbers, {.chunk = kUsualReads.chunk, .bufferSize = kUsualReads.bufferSize, .cutAt = middle, .failReadAtCut = true},
         FilterOutcome::readFailed, closedBeforeMiddle},
    };
    for (const auto& c : cases) {
        for (unsigned threads : kThreadCounts) {
            const StreamRun run = streamThroughFilter(c.original, "", {&noLeadBytes(), LineBreak::crLf, threads}, c.shape);
            EXPECT_EQ(c.outcome, run.report.outcome) << visibleBytes(c.original.substr(0, 20)) << ", " << threads;
            EXPECT_TRUE(c.expected == run.output) << visibleBytes(c.original.substr(0, 20)) << ", cut at " << c.shape.cutAt
                                                  << ", " << threads << " threads: " << run.output.size() << " bytes";
        }
    }
}

// A failed write ends the stream at once: it reads on no further than the
// blocks already in hand.
TEST(Filter, WriteFailureStopsTheStream) {
    const std::string original = numberedLines(200000);
    for (unsigned threads : kThreadCounts) {
        const StreamRun run = streamThroughFilter(original, "", {&noLeadBytes(), LineBreak::crLf, threads},
                                                  {.chunk = 1 << 16, .bufferSize = 4096, .failWritesAfter = 1});
        EXPECT_EQ(FilterOutcome::writeFailed, run.report.outcome) << threads << " threads";
        EXPECT_LT(run.output.size(), original.size());
        EXPECT_LT(run.originalRead, original.size() / 2) << threads << " threads";
    }
}

TEST(Filter, RemovalByteOrderMarkIsNotPartOfTheFirstLine) {
    const StreamRun run = streamThroughFilter("a\r\nb\r\nc", kMark + "a\r\nc"s, {&noLeadBytes()}, {.chunk = 64});
    EXPECT_EQ("b\r\n", run.output);
}

}  // namespace
