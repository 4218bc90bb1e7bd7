// Files read in their own encodings, driven in process through a FilterRun
// as sievra drives it, against the literal model of encoding_reference.h:
// every pair of encodings, every kind of line ending, reads cut anywhere, on
// one thread and on several.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "line_reader.h"
#include "removal_set.h"
#include "support/encoded_run.h"
#include "support/encoding_reference.h"
#include "support/random_text.h"
#include "support/visible_bytes.h"

using namespace std::string_literals;

namespace {

// ---- Texts made from code points

// How a test file is written.
enum class Make { ascii, utf8, utf8Marked, utf16le, utf16be, gbk };

const char* nameOf(Make make) {
    switch (make) {
        case Make::ascii: return "ASCII";
        case Make::utf8: return "UTF-8";
        case Make::utf8Marked: return "UTF-8+BOM";
        case Make::utf16le: return "UTF-16LE+BOM";
        case Make::utf16be: return "UTF-16BE+BOM";
        case Make::gbk: return "GBK";
    }
    return "?";
}

constexpr Make kEveryMake[] = {Make::ascii, Make::utf8, Make::utf8Marked, Make::utf16le, Make::utf16be, Make::gbk};

// The GBK bytes of the few characters the tests use, written out here rather
// than asked of a converter. 模 and 茅 are valid UTF-8 as well ("ģ", "é").
const std::map<char32_t, std::string>& gbkTable() {
    static const std::map<char32_t, std::string> table = {
        {U'中', "\xD6\xD0"}, {U'日', "\xC8\xD5"}, {U'本', "\xB1\xBE"}, {U'国', "\xB9\xFA"}, {U'韩', "\xBA\xAB"},
        {U'\u3000', "\xA1\xA1"}, {U'é', "\xA8\xA6"}, {U'模', "\xC4\xA3"}, {U'茅', "\xC3\xA9"},
    };
    return table;
}

bool encodable(std::u32string_view text, Make make) {
    return std::all_of(text.begin(), text.end(), [&](char32_t c) {
        if (c < 0x80) return true;
        if (make == Make::ascii) return false;
        return make != Make::gbk || gbkTable().count(c) > 0;
    });
}

std::string encoded(std::u32string_view text, Make make) {
    switch (make) {
        case Make::ascii:
        case Make::utf8: return utf8Of(text);
        case Make::utf8Marked: return "\xEF\xBB\xBF" + utf8Of(text);
        case Make::utf16le: return utf16Of(U"\uFEFF" + std::u32string(text), false);
        case Make::utf16be: return utf16Of(U"\uFEFF" + std::u32string(text), true);
        case Make::gbk: {
            std::string bytes;
            for (const char32_t c : text) bytes += c < 0x80 ? std::string(1, static_cast<char>(c)) : gbkTable().at(c);
            return bytes;
        }
    }
    return {};
}

// How the lines of a file end.
enum class Endings { crLf, lf, mixed, crLfUnended, lfUnended };

const char* nameOf(Endings endings) {
    switch (endings) {
        case Endings::crLf: return "CR LF";
        case Endings::lf: return "LF";
        case Endings::mixed: return "mixed";
        case Endings::crLfUnended: return "CR LF, none after the last";
        case Endings::lfUnended: return "LF, none after the last";
    }
    return "?";
}

constexpr Endings kEveryEnding[] = {Endings::crLf, Endings::lf, Endings::mixed, Endings::crLfUnended,
                                    Endings::lfUnended};

std::u32string endingOf(Endings endings, std::size_t line, bool last) {
    if (last && (endings == Endings::crLfUnended || endings == Endings::lfUnended)) return U"";
    const bool crLf = endings == Endings::crLf || endings == Endings::crLfUnended ||
                      (endings == Endings::mixed && line % 2 == 0);
    return crLf ? U"\r\n" : U"\n";
}

// The lines of `lines` that `make` can hold, each with its ending.
struct TextLine {
    std::u32string text;
    std::u32string ending;
};

std::vector<TextLine> linesFor(const std::vector<std::u32string>& lines, Make make, Endings endings) {
    std::vector<TextLine> held;
    for (const std::u32string& line : lines) {
        if (encodable(line, make)) held.push_back({line, U""});
    }
    for (std::size_t k = 0; k < held.size(); ++k) held[k].ending = endingOf(endings, k, k + 1 == held.size());
    return held;
}

std::u32string joined(const std::vector<TextLine>& lines) {
    std::u32string text;
    for (const TextLine& line : lines) text += line.text + line.ending;
    return text;
}

// ---- Running the filter as sievra does

const RunShape kShapes[] = {
    {kFirstReadSize, 1 << 16, 0, 1},
    {1, 1, 1, 1},
    {3, 5, 7, 1, true},
    {2, 3, 4, 2},
    {5, 2, 6, 8, true},
};

// Runs the filter and checks all it tells against the model; returns the run.
EncodedRun expectModel(const std::string& original, const std::vector<std::string>& removals,
                       const DetectingOptions& options, const RunShape& shape) {
    const EncodedRun run = runEncoded(original, removals, options, shape);
    const DetectingResult model = referenceDetectingFilter(original, run.reads, removals, options);
    EXPECT_EQ("", differences(run, model)) << describe(shape) << "\n" << describe(original, removals, options);
    return run;
}

// ---- The tests

// What a user expects of lines that are all valid text: the original's lines
// whose text stands in no removal list, in the original's bytes. A check on
// the model, where the two must agree.
std::string keptAsText(const std::vector<TextLine>& original, const std::vector<TextLine>& removal, Make make,
                       const DetectingOptions& options) {
    const auto key = [&](std::u32string text) {
        const auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; };
        if (options.trim) {
            while (!text.empty() && blank(text.back())) text.pop_back();
            while (!text.empty() && blank(text.front())) text.erase(0, 1);
        }
        if (options.ignoreCase) {
            for (char32_t& c : text) c = c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
        }
        return text;
    };
    std::vector<std::u32string> removed;
    for (const TextLine& line : removal) removed.push_back(key(line.text));
    std::u32string kept;
    for (std::size_t k = 0; k < original.size(); ++k) {
        if (std::find(removed.begin(), removed.end(), key(original[k].text)) != removed.end()) continue;
        kept += original[k].text;
        if (!options.crLf) {
            kept += original[k].ending;
        } else if (k + 1 < original.size()) {
            kept += U"\r\n";
        }
    }
    return encoded(kept, make);
}

// Every pair of encodings, every kind of line ending, on one thread and on
// several, with the options that loosen the comparison: lines of the same
// text match whatever their encodings.
TEST(Encodings, EveryPairOfEncodingsMatchesTheModel) {
    const std::vector<std::u32string> originalLines = {
        U"中", U"日本", U"apple", U"国", U" 韩国\u3000", U"é", U"笑😀", U"Apple", U"本", U"", U"zz",
    };
    const std::vector<std::u32string> removalLines = {U"日本", U"韩国", U"", U"apple", U"é", U"笑😀", U"xyz"};
    int round = 0;
    for (const Make originalMake : kEveryMake) {
        for (const Make removalMake : kEveryMake) {
            for (std::size_t ending = 0; ending < std::size(kEveryEnding); ++ending) {
                const Endings originalEndings = kEveryEnding[ending];
                const Endings removalEndings = kEveryEnding[(round++) % std::size(kEveryEnding)];
                const std::vector<TextLine> original = linesFor(originalLines, originalMake, originalEndings);
                const std::vector<TextLine> removal = linesFor(removalLines, removalMake, removalEndings);
                const std::string originalBytes = encoded(joined(original), originalMake);
                const std::string removalBytes = encoded(joined(removal), removalMake);
                // Two sets of options for each ending: all eight for each pair.
                for (unsigned variant = 2 * ending; variant < 2 * ending + 2; ++variant) {
                    DetectingOptions options{ReferenceLegacy::gbk, (variant & 1) != 0, (variant & 2) != 0,
                                             (variant & 4) != 0};
                    SCOPED_TRACE(std::string(nameOf(originalMake)) + " (" + nameOf(originalEndings) + ") against " +
                                 nameOf(removalMake) + " (" + nameOf(removalEndings) + ")");
                    // In CR LF mode a lone LF is part of its line: the text
                    // model holds only for files whose every break is CR LF.
                    const bool crLfOnly = originalEndings == Endings::crLf || originalEndings == Endings::crLfUnended;
                    const bool removalCrLfOnly =
                        removalEndings == Endings::crLf || removalEndings == Endings::crLfUnended;
                    const std::string asText = keptAsText(original, removal, originalMake, options);
                    for (const RunShape& shape : kShapes) {
                        // Several threads take every other variant: they start slowly under Wine.
                        if (shape.threads > 1 && (variant + static_cast<unsigned>(round)) % 2 != 0) continue;
                        const EncodedRun run = expectModel(originalBytes, {removalBytes}, options, shape);
                        // A small first read may show a GBK file as UTF-8: the model knows.
                        if (shape.head == kFirstReadSize && (!options.crLf || (crLfOnly && removalCrLfOnly))) {
                            EXPECT_EQ(visibleBytes(asText), visibleBytes(run.output)) << describe(shape);
                        }
                    }
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// A UTF-16 original cut at every odd place, inside code units, between the
// halves of surrogate pairs and between CR and LF; its head ends there.
TEST(Encodings, Utf16OriginalCutAtEveryOddOffset) {
    const std::u32string text = U"\uFEFF😀a\r\n中😀\r\n\U00010000\n\r\n笑 \r\nz😀";
    const std::vector<std::u32string> removed = {U"中😀", U"z😀", U""};
    for (const bool bigEndian : {false, true}) {
        const std::string original = utf16Of(text, bigEndian);
        std::u32string removal;
        for (const std::u32string& line : removed) removal += line + U"\n";
        const std::vector<std::string> removals = {utf8Of(removal), utf16Of(U"\uFEFF" + removal, !bigEndian)};
        for (const std::string& list : removals) {
            for (std::size_t cut = 1; cut < original.size(); cut += 2) {
                for (const RunShape& shape : {RunShape{cut, 2, 5, 1}, RunShape{cut, 7, 3, 1}, RunShape{cut, 3, 4, 2}}) {
                    SCOPED_TRACE((bigEndian ? "UTF-16BE, cut at "s : "UTF-16LE, cut at "s) + std::to_string(cut));
                    const EncodedRun run = expectModel(original, {list}, {}, shape);
                    const std::u32string kept = U"\uFEFF😀a\r\n\U00010000\n笑 \r\n";
                    EXPECT_EQ(visibleBytes(utf16Of(kept, bigEndian)), visibleBytes(run.output));
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// An unmarked original's first read tells its encoding, or, while its reads
// are ASCII, its first read that is not. Here a GBK file whose first line
// is valid UTF-8 as well (茅 is C3 A9, "é" in UTF-8): read as UTF-8 when that
// line is all of the read that decides, as GBK when the read holds more.
TEST(Encodings, FirstReadThatIsNotAsciiDecides) {
    const std::string gbk = encoded(U"茅\n中\n", Make::gbk);  // C3 A9 LF D6 D0 LF
    const std::string withAsciiFirst = "abc\n" + gbk;
    const std::string utf8Cut = "\xE4\xB8\xAD\n\xE6\x97\xA5\n";  // 中 日, the first read cut inside 中
    const std::string removal = utf8Of(U"é\n中\n");
    const struct {
        const char* name;
        const std::string& original;
        RunShape shape;
        ReferenceEncoding found;
        std::string output;
        std::size_t invalidLines;
    } cases[] = {
        {"the first line alone decides: UTF-8", gbk, {3, 64, 64, 1}, ReferenceEncoding::utf8, "\xD6\xD0\n", 1},
        {"the first line alone decides, on threads", gbk, {3, 2, 4, 2}, ReferenceEncoding::utf8, "\xD6\xD0\n", 1},
        {"a read of both lines: GBK", gbk, {6, 64, 64, 1}, ReferenceEncoding::legacy, "\xC3\xA9\n", 0},
        {"ASCII first, then a read of the first line", withAsciiFirst, {4, 3, 64, 1}, ReferenceEncoding::utf8,
         "abc\n\xD6\xD0\n", 1},
        {"ASCII first, then a read of both lines", withAsciiFirst, {4, 64, 64, 1}, ReferenceEncoding::legacy,
         "abc\n\xC3\xA9\n", 0},
        {"ASCII first, on threads", withAsciiFirst, {4, 6, 16, 8}, ReferenceEncoding::legacy, "abc\n\xC3\xA9\n", 0},
        {"a read that ends inside a UTF-8 character", utf8Cut, {2, 64, 64, 1}, ReferenceEncoding::utf8,
         "\xE6\x97\xA5\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodedRun run = expectModel(c.original, {removal}, {ReferenceLegacy::gbk}, c.shape);
        EXPECT_EQ(nameOf(DetectedFile{c.found, false}), nameOf(run.original));
        EXPECT_EQ(visibleBytes(c.output), visibleBytes(run.output));
        EXPECT_EQ(c.invalidLines, run.invalidLines);
    }
}

// An original that is ASCII for reads on end and then shows its encoding:
// the lists, indexed in the form of the first list that had one, are indexed
// again in the original's, while lines decided by the first index may still
// be in flight on other threads.
TEST(Encodings, AsciiOriginalThatShowsItsEncodingLate) {
    std::u32string ascii;
    for (int k = 0; k < 40; ++k) ascii += U"line " + std::u32string(1, U'a' + k % 26) + U"\r\n";
    const std::u32string tail = U"中\r\nLINE C\n日本 \r\n模\nline d";
    const struct {
        const char* name;
        Make originalTail;
        std::vector<Make> lists;
        ReferenceLegacy legacy;
    } cases[] = {
        {"UTF-8 against a GBK list", Make::utf8, {Make::gbk}, ReferenceLegacy::gbk},
        {"UTF-8 against GBK and UTF-8 lists", Make::utf8, {Make::gbk, Make::utf8}, ReferenceLegacy::gbk},
        {"GBK against a UTF-8 list", Make::gbk, {Make::utf8}, ReferenceLegacy::gbk},
        {"GBK against UTF-16 and GBK lists", Make::gbk, {Make::utf16be, Make::gbk}, ReferenceLegacy::gbk},
        {"unknown against a UTF-8 list", Make::gbk, {Make::utf8}, ReferenceLegacy::unknown},
    };
    const std::vector<std::u32string> removed = {U"line c", U"中", U"日本", U"line q", U"模", U"line z"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = utf8Of(ascii) + encoded(tail, c.originalTail);
        std::vector<std::string> removals;
        for (std::size_t k = 0; k < c.lists.size(); ++k) {
            std::u32string list;
            for (std::size_t line = k; line < removed.size(); line += c.lists.size()) list += removed[line] + U"\n";
            removals.push_back(encoded(list, c.lists[k]));
        }
        for (unsigned variant = 0; variant < 4; ++variant) {
            const DetectingOptions options{c.legacy, false, (variant & 1) != 0, (variant & 2) != 0};
            for (const RunShape& shape : {RunShape{16, 16, 32, 1}, RunShape{9, 7, 20, 2, true}, RunShape{16, 5, 24, 8},
                                          RunShape{12, 64, 48, 8, true}}) {
                const EncodedRun run = expectModel(original, removals, options, shape);
                ASSERT_GT(run.reads.rest.size(), 2u) << "the original shows its encoding late";
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// A removal line with no form in the original's encoding matches nothing,
// and is counted; so is one that is not valid in its own.
TEST(Encodings, RemovalLinesWithNoFormInTheOriginalsEncoding) {
    const std::string gbkOriginal = encoded(U"中\r\nab\r\n国\r\n", Make::gbk);
    const std::string utf8Original = utf8Of(U"中\r\nab\r\n国\r\n");
    const struct {
        const char* name;
        const std::string& original;
        std::string removal;
        std::size_t unconverted;
        std::string output;
    } cases[] = {
        {"characters GBK lacks", gbkOriginal, utf8Of(U"😀\nab\nģ\n中\n"), 2, encoded(U"国\r\n", Make::gbk)},
        {"a line's other characters do not save it", gbkOriginal, utf8Of(U"中😀\n国\n"), 1,
         encoded(U"中\r\nab\r\n", Make::gbk)},
        {"invalid UTF-8 in a marked list", gbkOriginal, "\xEF\xBB\xBF" "ab\xFF\r\n\xE4\xB8\r\n\xE5\x9B\xBD\r\n", 2,
         encoded(U"中\r\nab\r\n", Make::gbk)},
        {"a lone surrogate in a UTF-16 list", gbkOriginal, "\xFF\xFE\x2D\x4E\x00\xD8\n\x00\xFD\x56\n\x00"s, 1,
         encoded(U"中\r\nab\r\n", Make::gbk)},
        {"invalid GBK", utf8Original, "\xD6\x20\r\n\xB9\xFA\r\n\x81\r\nab\xFF\r\n", 3, utf8Of(U"中\r\nab\r\n")},
        {"a lead byte before the break", utf8Original, "\xD6\xD0\x81\r\n\xB9\xFA\r\n", 1, utf8Of(U"中\r\nab\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const RunShape& shape : {kShapes[0], kShapes[3]}) {
            const EncodedRun run = expectModel(c.original, {c.removal}, {ReferenceLegacy::gbk}, shape);
            EXPECT_EQ(std::vector<std::size_t>{c.unconverted}, run.unconvertedLines);
            EXPECT_EQ(visibleBytes(c.output), visibleBytes(run.output));
        }
    }
}

// Lines of an original read as UTF-8 that are not valid UTF-8 are counted,
// and compared byte for byte.
TEST(Encodings, InvalidUtf8LinesOfTheOriginalAreCounted) {
    const struct {
        const char* name;
        std::string original;
        RunShape shape;
        std::string removal;
        std::size_t invalidLines;
        std::string output;
    } cases[] = {
        {"valid at first, then GBK", "\xE4\xB8\xAD\n\xD6\xD0\n\xB9\xFA\nx\n", {4, 64, 64, 1},
         "\xEF\xBB\xBF\xB9\xFA\n", 2,
         "\xE4\xB8\xAD\n\xD6\xD0\nx\n"},
        {"marked, with a cut sequence", "\xEF\xBB\xBF" "a\xE4\xB8\r\nb\r\n\xC0\xAF", {64, 64, 64, 2}, "b", 2,
         "\xEF\xBB\xBF" "a\xE4\xB8\r\n\xC0\xAF"},
        {"UTF-16: a lone surrogate and an odd last byte", "\xFF\xFE" "a\x00\x00\xD8\n\x00" "b\x00\n\x00" "c"s,
         {3, 2, 4, 1}, "b\n", 2, "\xFF\xFE" "a\x00\x00\xD8\n\x00" "c"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodedRun run = expectModel(c.original, {c.removal}, {ReferenceLegacy::gbk}, c.shape);
        EXPECT_EQ(c.invalidLines, run.invalidLines);
        EXPECT_EQ(visibleBytes(c.output), visibleBytes(run.output));
    }
}

// UTF-16 without a mark, named by --encoding: a file of it is UTF-16 once
// its bytes are neither ASCII nor valid UTF-8, as a NUL makes them.
TEST(Encodings, UnmarkedUtf16NamedByTheEncodingOption) {
    const std::u32string original = U"中\n国\nab\n";
    const std::u32string removal = U"国\nab\n";
    for (const bool bigEndian : {false, true}) {
        const ReferenceLegacy legacy = bigEndian ? ReferenceLegacy::utf16be : ReferenceLegacy::utf16le;
        const std::string originalBytes = utf16Of(original, bigEndian);
        const std::string kept = utf16Of(U"中\n", bigEndian);
        const struct {
            const char* name;
            std::string original;
            std::string removal;
            RunShape shape;
            std::string output;
        } cases[] = {
            {"the original", originalBytes, utf8Of(removal), kShapes[0], kept},
            {"the original, on threads", originalBytes, utf8Of(removal), {3, 3, 4, 2}, kept},
            {"a removal list", utf8Of(original), utf16Of(removal, bigEndian), kShapes[0], utf8Of(U"中\n")},
            {"both", originalBytes, utf16Of(removal, bigEndian), kShapes[0], kept},
            // The first read shows no NUL here (中 is 2D 4E in UTF-16LE, 4E 2D
            // in UTF-16BE), and ASCII says nothing of UTF-16.
            {"an original whose first read looks like ASCII", originalBytes, utf8Of(removal), {2, 64, 64, 1}, kept},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", UTF-16BE" : ", UTF-16LE"));
            const EncodedRun run = expectModel(c.original, {c.removal}, {legacy}, c.shape);
            EXPECT_EQ(visibleBytes(c.output), visibleBytes(run.output));
        }
    }
}

// A list that is not text stops the reading; its first bytes and the line of
// its NUL stay for the message that names them (and tells UTF-16 by them),
// whether the list was read or handed over whole.
TEST(Encodings, ListThatIsNotTextKeepsItsFirstBytes) {
    const struct {
        const char* name;
        std::string bytes;
        std::size_t nulLine;
    } cases[] = {
        {"a NUL in the second line", "a\nb\0c\n"s, 2},
        {"UTF-16 without a mark", "a\0\n\0b\0"s, 1},
        {"UTF-16 that decodes to a NUL", "\xFF\xFE" "a\0\n\0\0\0"s, 2},
    };
    for (const auto& c : cases) {
        for (const bool inMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inMemory ? ", in memory" : ", read"));
            std::string text = c.bytes;
            std::size_t at = 0;
            const auto read = [&](char* into, std::size_t capacity) {
                const std::size_t count = std::min(capacity, text.size() - at);
                std::copy_n(text.data() + at, count, into);
                at += count;
                return static_cast<long long>(count);
            };
            RemovalSource source{read};
            if (inMemory) source.mapped = {text.data(), text.size()};
            const std::vector<RemovalSource> sources = {source};
            const RemovalLists lists(sources, ReadingRules{true, LegacyEncoding{}});
            ASSERT_EQ(FilterOutcome::notText, lists.outcome());
            const RemovalLists::List& list = lists.lists().back();
            EXPECT_EQ(visibleBytes(c.bytes), visibleBytes(std::string(list.head.data(), list.head.size())));
            EXPECT_EQ(c.nulLine, list.traits.nulLine);
        }
    }
}

// Whatever rule lets blanks go, an original's identical ASCII lines share
// one fate: read before its encoding showed or after.
TEST(Encodings, IdenticalLinesGoAlikeBeforeAndAfterTheEncodingShows) {
    const struct {
        const char* name;
        std::string original;
        std::string removal;
    } cases[] = {
        {"U+3000 of a UTF-8 list, an original of unknown encoding", "a\nb\n\xFF\na\n", "a\xE3\x80\x80\n"},
        {"E3 80 80 of a list of unknown encoding, a UTF-8 original", "a\nb\n\xC3\xA9\na\n",
         "a\xE3\x80\x80\n\xFF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const RunShape& shape : {RunShape{2, 64, 64, 1}, RunShape{2, 3, 4, 2}}) {
            const EncodedRun run =
                runEncoded(c.original, {c.removal}, {ReferenceLegacy::unknown, false, true, false}, shape);
            std::size_t as = 0;
            for (std::size_t at = 0; (at = run.output.find("a\n", at)) != std::string::npos; at += 2) {
                as += at == 0 || run.output[at - 1] == '\n';
            }
            EXPECT_TRUE(as == 0 || as == 2) << visibleBytes(run.output) << ", " << describe(shape);
        }
    }
}

// ---- Random texts

// Lines drawn from characters that each encoding holds or lacks, blanks of
// every kind, letters in both cases, and now and then bytes that are no
// character: each file written in an encoding of its own.
std::string randomFile(RandomText& random, Make make) {
    static const std::u32string_view pieces[] = {U"a", U"A", U"b", U" ", U"\t", U"\u3000", U"中", U"国", U"é",
                                                 U"茅", U"模", U"😀", U"\r", U"\n", U"\r\n", U"\r\n", U"\n"};
    std::u32string text;
    std::string raw;  // bytes that are no character, placed by their own
    const std::size_t count = random.next() % 12;
    for (std::size_t k = 0; k < count; ++k) {
        const std::u32string_view piece = pieces[random.next() % std::size(pieces)];
        if (encodable(piece, make)) text += piece;
    }
    std::string bytes = encoded(text, make);
    if (random.next() % 6 == 0 && bytes.size() > 3) {
        static const char* const strays[] = {"\xFF", "\x81", "\xE4\xB8", "\x80"};
        const std::size_t at = 3 + random.next() % (bytes.size() - 3);
        if (make != Make::utf16le && make != Make::utf16be) bytes.insert(at, strays[random.next() % std::size(strays)]);
    }
    return bytes;
}

TEST(Encodings, RandomTextsMatchTheModel) {
    RandomText random(936);
    constexpr ReferenceLegacy kLegacies[] = {ReferenceLegacy::gbk, ReferenceLegacy::unknown, ReferenceLegacy::utf8};
    for (int round = 0; round < 600; ++round) {
        const std::string original = randomFile(random, kEveryMake[random.next() % std::size(kEveryMake)]);
        std::vector<std::string> removals(1 + random.next() % 2);
        for (std::string& removal : removals) {
            removal = randomFile(random, kEveryMake[random.next() % std::size(kEveryMake)]);
        }
        const unsigned variant = random.next();
        const DetectingOptions options{kLegacies[variant % 3], (variant & 4) != 0,  (variant & 8) != 0,
                                       (variant & 16) != 0,            (variant & 32) != 0, (variant & 64) != 0};
        for (const RunShape& shape : kShapes) {
            if (shape.threads > 1 && round % 8 != 0) continue;
            SCOPED_TRACE("round " + std::to_string(round));
            expectModel(original, removals, options, shape);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
