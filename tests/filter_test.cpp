#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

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

// Texts for the options that let unlike lines match: letters in both
// cases and the bytes just outside A to Z, blanks, tabs, the ideographic
// space and its halves, CRs, a lead byte before a CR LF.
std::string randomLooseText(RandomText& random) {
    static const std::string_view tokens[] = {"a",  "A",    "Z",        "@",    "[",           "\r",          "\n",
                                              "\r\n", "\r\n", "\n",       " ",    "\t",          "\xA1",        "\xA1\xA1",
                                              "\xB0", "\xC1", "\xB0" "A", "\xB0" "a", "\xB0\r\n", kMark};
    std::string text = random.next() % 5 == 0 ? kMark : "";
    return text + random.of(tokens, 16);
}

// A text near `text`: letters in the other case, blanks added, CRs dropped
// here and there, so that lines match only as the options let them.
std::string nearText(RandomText& random, const std::string& text) {
    std::string near;
    for (const char c : text) {
        const unsigned roll = random.next() % 8;
        if (c == '\r' && roll == 0) continue;
        if (c == 'a' || c == 'A') {
            near += roll < 3 ? static_cast<char>(c ^ 0x20) : c;
        } else {
            near += c;
        }
        if (c == '\n' && roll == 1) near += ' ';
        if (c == '\n' && roll == 2) near += "\xA1\xA1";
    }
    return near;
}

// Every combination of the options that cut and compare lines otherwise,
// with one to three removal lists, against the literal model; what is kept
// (each line once, the common lines, both) changes from round to round.
TEST(Filter, OptionsMatchTheLiteralModel) {
    RandomText random(2024);
    for (int round = 0; round < 300; ++round) {
        const std::string original = randomLooseText(random);
        std::vector<std::string> removals(1 + random.next() % 3);
        for (std::string& removal : removals) {
            removal = random.next() % 2 ? nearText(random, original) : randomLooseText(random);
        }
        for (const LeadByteTable* table : everySplitRule()) {
            for (unsigned options = 0; options < 8; ++options) {
                FilterSettings settings{table, options & 1 ? LineBreak::lf : LineBreak::crLf};
                settings.trim = (options & 2) != 0;
                if (settings.trim && table == &gbkLeadBytes()) settings.ideographicSpace = "\xA1\xA1";
                settings.ignoreCase = (options & 4) != 0;
                const unsigned keeping = (static_cast<unsigned>(round) + options) % 4;
                const bool unique = (keeping & 1) != 0;
                settings.keepListed = (keeping & 2) != 0;
                const std::string expected =
                    referenceFilter(original, removals,
                                    {table, settings.lineBreak == LineBreak::lf, settings.trim,
                                     std::string(settings.ideographicSpace), settings.ignoreCase, unique,
                                     settings.keepListed});
                for (const ThreadedShape& s : kShapes) {
                    // Threads start slowly under Wine: every option set
                    // runs on several threads every twelfth round.
                    if (s.threads > 1 && (round + static_cast<int>(options)) % 12 != 0) continue;
                    settings.threads = s.threads;
                    settings.leastRemovalBytesPerThread = 1;
                    StreamShape shape = s.shape;
                    shape.removalInMemory = round % 2 == 1;
                    shape.unique = unique;
                    const StreamRun run = streamThroughFilter(original, removals, settings, shape);
                    std::string lists;
                    for (const std::string& removal : removals) lists += "\nremoval " + visibleBytes(removal);
                    ASSERT_EQ(visibleBytes(expected), visibleBytes(run.output))
                        << "round " << round << ", options " << options << ", threads " << s.threads << ", chunk "
                        << s.shape.chunk << ", buffer " << s.shape.bufferSize
                        << (shape.removalInMemory ? ", removal in memory" : "") << (unique ? ", -u" : "")
                        << (settings.keepListed ? ", --common" : "") << "\noriginal "
                        << visibleBytes(original) << lists;
                }
            }
        }
    }
}

// --trim wherever a line ends in the stream: at a blank that is the last
// byte of a read or of the file, as a line of one blank, at an ideographic
// space closing the text; the text read a byte or a few at a time, on one
// thread and several.
TEST(Filter, BlanksTrimmedWhereverALineEnds) {
    const LeadByteTable* none = &noLeadBytes();
    const struct {
        const char* name;
        const LeadByteTable* table;
        const char* space;
        LineBreak style;
        std::string original;
        std::string removal;
        std::string expected;
    } cases[] = {
        {"lines of one blank", none, "", LineBreak::lf, " \n\t\nb \n", "\nb", ""},
        {"a line of one blank ends the file", none, "", LineBreak::lf, "a\n ", "\n", "a\n"},
        {"a blank ends the file", none, "", LineBreak::lf, "a\nb ", "b", "a\n"},
        {"blanks before the CR of every break", none, "", LineBreak::lf, "a \r\n\t\r\nb  \r\n", "a\n\nb", ""},
        {"a blank, then a CR that ends the file", none, "", LineBreak::lf, "a\nb \r", "b", "a\nb \r"},
        {"an ideographic space ends the file", none, "\xE3\x80\x80", LineBreak::lf, "a\nb\xE3\x80\x80", "b ", "a\n"},
        {"ideographic spaces in code page 936", &gbkLeadBytes(), "\xA1\xA1", LineBreak::lf,
         "a\xA1\xA1\n\xA1\xA1\nb\xA1\xA1", "a\n\nb", ""},
        {"CR LF breaks", none, "", LineBreak::crLf, "a \r\n \r\nb\t", "a\r\n\r\nb", ""},
    };
    for (const auto& c : cases) {
        FilterSettings settings{c.table, c.style};
        settings.trim = true;
        settings.ideographicSpace = c.space;
        for (const ThreadedShape& s : kShapes) {
            settings.threads = s.threads;
            const StreamRun run = streamThroughFilter(c.original, c.removal, settings, s.shape);
            EXPECT_EQ(visibleBytes(c.expected), visibleBytes(run.output))
                << c.name << ", threads " << s.threads << ", chunk " << s.shape.chunk;
        }
    }
}

// The removal list, read whole at once.
struct ReadRemoval {
    const std::string& text;
    bool read = false;

    long long operator()(char* into, std::size_t capacity) {
        if (read) return 0;
        read = true;
        return static_cast<long long>(text.copy(into, capacity));
    }
};

// The removal list read whole at once, and indexed.
struct IndexedWhole {
    RemovalLists lists;
    RemovalSet set;
};

IndexedWhole indexedWhole(const std::string& text, const FilterSettings& settings) {
    ReadRemoval read{text};
    const RemovalSource sources[] = {{read, text.size()}};
    RemovalLists lists(sources, ReadingRules{});
    RemovalSet set(lists, TextForm::bytes, LegacyEncoding{}, settings);
    return {std::move(lists), std::move(set)};
}

// The lines of `text` as the filter's scanner cuts them.
std::vector<std::string> linesOf(const std::string& text, const FilterSettings& settings) {
    std::vector<std::string> lines;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t last = forEachClosedLine(bytes, 0, text.size(), LineScanner(*settings.leadBytes, settings.lineBreak),
                                               [&](std::size_t start, std::size_t end) {
                                                   lines.push_back(text.substr(start, end - start));
                                               });
    lines.push_back(text.substr(last));
    return lines;
}

// The removal list shared out among threads, down to a few bytes each, so its
// parts are cut everywhere: between a CR and its LF, after a lead byte, inside
// a byte-order mark. It must hold the lines the list read in turn holds, and
// no others, and tell alike whether it had a break. (Only the index is built
// on threads here: starting threads is slow under Wine.)
TEST(Filter, RemovalListIndexedOnSeveralThreads) {
    RandomText random(4242);
    for (int round = 0; round < 300; ++round) {
        const std::string removal = randomText(random, true) + randomText(random, true);
        // Lines that are in the list, and lines that are not.
        const std::string probes = removal + "\r\n" + randomText(random, true);
        for (const LeadByteTable* table : everySplitRule()) {
            for (const LineBreak style : {LineBreak::crLf, LineBreak::lf}) {
                const FilterSettings inTurnSettings{table, style};
                const IndexedWhole inTurn = indexedWhole(removal, inTurnSettings);
                for (const unsigned threads : {2u, 3u, 8u}) {
                    FilterSettings settings{table, style, threads};
                    settings.leastRemovalBytesPerThread = 1;
                    const IndexedWhole shared = indexedWhole(removal, settings);
                    const std::string context = "round " + std::to_string(round) + ", threads " +
                                                std::to_string(threads) + (style == LineBreak::lf ? ", LF" : "") +
                                                ", removal " + visibleBytes(removal);
                    ASSERT_EQ(inTurn.set.index().size(), shared.set.index().size()) << context;
                    ASSERT_EQ(inTurn.set.counts()[0].lineBreaks, shared.set.counts()[0].lineBreaks) << context;
                    ASSERT_EQ(inTurn.set.counts()[0].lines, shared.set.counts()[0].lines) << context;
                    for (const std::string& line : linesOf(probes, settings)) {
                        ASSERT_EQ(inTurn.set.index().contains(line.data(), line.size()),
                                  shared.set.index().contains(line.data(), line.size()))
                            << context << ", line " << visibleBytes(line);
                    }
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
            EXPECT_EQ(c.hasLf, run.report.originalTraits.hasLf()) << visibleBytes(c.original) << ", " << threads;
            EXPECT_EQ(c.hasLineBreak, run.report.originalTraits.hasLineBreak()) << visibleBytes(c.original) << ", " << threads;
        }
    }
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + "\r\n";
    return text;
}

// A failed read or a NUL ends the stream: the lines that the reads before it
// closed are out, and those before the NUL's line, the last without its
// break, and nothing after them; the same on any number of threads, whether
// those reads filled a buffer or left lines waiting in one.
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
        // The read that holds the NUL still gives the lines before the NUL's.
        {std::string("a\r\nb\r\nc\0d", 10), {.chunk = 64}, FilterOutcome::notText, "a\r\nb"},
        {std::string("a\r\nb\0\r\nc", 9), {.chunk = 64}, FilterOutcome::notText, "a"},
        {kMark + std::string("a\r\nb\0", 6), {.chunk = 64}, FilterOutcome::notText, kMark + "a"s},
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
