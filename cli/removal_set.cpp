#include "removal_set.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "line_keys.h"
#include "utf8_check.h"

namespace {

// A list of unknown length read whole, into one buffer that grows.
struct WholeText {
    OwnedBytes bytes;
    std::size_t length = 0;
    bool readFailed = false;
};

WholeText readWhole(ReadSome read, std::size_t expectedLength) {
    // +1: the end shows without growing the buffer for it.
    std::size_t capacity = expectedLength > 0 ? expectedLength + 1 : kFirstReadSize;
    WholeText whole{allocateOwnedBytes(capacity)};
    for (;;) {
        if (whole.length == capacity) {
            OwnedBytes larger = allocateOwnedBytes(capacity * 2);
            std::memcpy(larger.get(), whole.bytes.get(), whole.length);
            whole.bytes = std::move(larger);
            capacity *= 2;
        }
        const long long got = read(whole.bytes.get() + whole.length, std::min(capacity - whole.length, kLargestRead));
        if (got < 0) {
            whole.readFailed = true;
            return whole;
        }
        if (got == 0) return whole;
        whole.length += static_cast<std::size_t>(got);
    }
}

// What a pass over a list's bytes finds: its LFs and NULs, and, while asked,
// whether it is ASCII and valid UTF-8. A quarter MiB at a time, so that the
// looks at the bytes find them in the cache.
struct ListCensus {
    bool text = true;
    bool ascii = true;
    bool utf8 = true;
};

ListCensus takeListCensus(std::span<const char> text, TextTraits& traits, bool checkUtf8) {
    ListCensus census;
    census.utf8 = checkUtf8;
    census.ascii = checkUtf8;
    std::size_t validTo = 0;  // a sequence cut by a piece's end is checked with the next
    for (std::size_t at = 0; at < text.size(); at += kLargestRead) {
        const std::size_t count = std::min(kLargestRead, text.size() - at);
        if (!noteFreshBytes(text.data() + at, count, traits)) {
            census.text = false;
            return census;
        }
        if (census.ascii && !isAscii(text.data() + at, count)) census.ascii = false;
        if (!census.ascii && census.utf8) {
            const std::size_t end = at + count;
            validTo += validUtf8Prefix(text.data() + validTo, end - validTo);
            census.utf8 = validTo == end || (end < text.size() && mayBeUtf8Start(text.data() + validTo, end - validTo));
        } else if (census.ascii) {
            validTo = at + count;
        }
    }
    return census;
}

// Just past the first line break that ends at or after `from`, or the end:
// past an LF, or with CR LF breaks past a CR LF only, so that no line of the
// converted text runs on across it.
std::size_t nextBreakEnd(std::span<const char> text, std::size_t from, LineBreak lineBreak) {
    for (std::size_t at = from; at < text.size(); ++at) {
        const void* lineFeed = std::memchr(text.data() + at, '\n', text.size() - at);
        if (lineFeed == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text.data());
        if (lineBreak == LineBreak::lf || (at > 0 && text[at - 1] == '\r')) return at + 1;
    }
    return text.size();
}

// Converts a list's lines, in pieces cut at line starts, one a thread, each
// with a converter of its own. The pieces stay apart, in order: each is cut
// just past a line break, so it holds whole lines and is indexed as a text
// of its own, with no copy to join them. Nothing when the system cannot
// convert.
std::optional<std::vector<ConvertedLines>> convertOnThreads(const LegacyEncoding& legacy,
                                                            ConversionDirection direction, std::span<const char> text,
                                                            std::size_t threads, LineBreak lineBreak) {
    std::vector<std::size_t> cuts{0};
    for (std::size_t piece = 1; piece < threads; ++piece) {
        cuts.push_back(nextBreakEnd(text, std::max(cuts.back(), text.size() / threads * piece), lineBreak));
    }
    cuts.push_back(text.size());
    std::vector<std::optional<Converter>> converters;
    for (std::size_t piece = 0; piece < threads; ++piece) {
        converters.push_back(openConverter(legacy, direction));
        if (!converters.back()) return std::nullopt;
    }
    std::vector<ConvertedLines> pieces(threads);
    const auto convertPiece = [&](std::size_t piece) {
        pieces[piece] = convertLines(*converters[piece],
                                     {text.data() + cuts[piece], cuts[piece + 1] - cuts[piece]});
    };
    {
        std::vector<std::thread> helpers;
        try {
            for (std::size_t piece = 1; piece < threads; ++piece) helpers.emplace_back(convertPiece, piece);
        } catch (const std::system_error&) {
        }
        convertPiece(0);
        for (std::thread& helper : helpers) helper.join();
        // A piece no thread could take is converted here.
        for (std::size_t piece = helpers.size() + 1; piece < threads; ++piece) convertPiece(piece);
    }
    return pieces;
}

bool convertsBetween(TextForm from, TextForm to) {
    const auto convertible = [](TextForm form) { return form == TextForm::utf8 || form == TextForm::legacy; };
    return from != to && convertible(from) && convertible(to);
}

}  // namespace

RemovalLists::RemovalLists(std::span<const RemovalSource> lists, const ReadingRules& reading) {
    for (const RemovalSource& source : lists) {
        if (!read(source, reading)) return;
    }
}

bool RemovalLists::read(const RemovalSource& source, const ReadingRules& reading) {
    if (!source.mapped.empty()) return take(source.mapped, nullptr, reading);
    WholeText whole = readWhole(source.read, source.expectedLength);
    if (whole.readFailed) {
        lists_.emplace_back();
        return failed(FilterOutcome::readFailed);
    }
    char* const bytes = whole.bytes.get();
    return take({bytes, whole.length}, std::move(whole.bytes), reading);
}

bool RemovalLists::take(std::span<char> raw, OwnedBytes owner, const ReadingRules& reading) {
    List& list = lists_.emplace_back();
    list.head.assign(raw.data(), std::min<std::size_t>(raw.size(), List::kHeadLength));
    const MarkFound mark = markOf(raw.data(), raw.size(), true);
    if (reading.detect && (mark == MarkFound::utf16le || mark == MarkFound::utf16be)) {
        list.encoding = {mark == MarkFound::utf16le ? Encoding::utf16le : Encoding::utf16be, true};
        return takeUtf16(list, raw);
    }
    // Only a UTF-8 mark is set apart when the bytes are taken as they are.
    const bool marked = mark == MarkFound::utf8;
    const std::span<char> text = raw.subspan(marked ? lengthOf(mark) : 0);
    const ListCensus census = takeListCensus(text, list.traits, reading.detect && !marked);
    if (!census.text) {
        // NULs rule out UTF-8, not UTF-16 when that is the legacy encoding.
        if (!reading.detect || marked || !isUtf16(encodingOfLegacy(reading.legacy))) return failed(FilterOutcome::notText);
        list.encoding.encoding = encodingOfLegacy(reading.legacy);
        list.traits = {};
        return takeUtf16(list, raw);
    }
    list.encoding.marked = marked;
    if (!reading.detect) {
        list.encoding.encoding = Encoding::bytes;
    } else if (marked) {
        list.encoding.encoding = Encoding::utf8;
    } else if (census.ascii) {
        list.encoding.encoding = Encoding::ascii;
    } else if (census.utf8 && !census.ascii) {
        list.encoding.encoding = Encoding::utf8;
    } else {
        list.encoding.encoding = encodingOfLegacy(reading.legacy);
    }
    if (isUtf16(list.encoding.encoding)) {  // named so, without a mark
        list.traits = {};
        return takeUtf16(list, raw);
    }
    // Valid UTF-8 found so has no invalid line to count.
    if (list.encoding.encoding == Encoding::utf8 && (marked || !census.utf8)) {
        list.invalidLines = countInvalidUtf8Lines(text.data(), text.size());
    }
    list.text = text;
    list.bytes = std::move(owner);
    return true;
}

bool RemovalLists::takeUtf16(List& list, std::span<const char> raw) {
    // Decoded whole; a mark decodes to UTF-8's, set apart like one.
    Utf16Decoder decoder{list.encoding.encoding == Encoding::utf16be};
    OwnedBytes decoded = allocateOwnedBytes(maxUtf8For(raw.size()) + kMaxUtf8AtFinish);
    std::size_t length = decoder.decode(raw.data(), raw.size(), decoded.get());
    length += decoder.finish(decoded.get() + length);
    const std::size_t markLength = list.encoding.marked ? kByteOrderMarkLength : 0;
    const std::span<char> text(decoded.get() + markLength, length - markLength);
    if (!takeListCensus(text, list.traits, false).text) return failed(FilterOutcome::notText);
    list.invalidLines = countInvalidUtf8Lines(text.data(), text.size());
    list.text = text;
    list.bytes = std::move(decoded);
    return true;
}

bool RemovalLists::failed(FilterOutcome outcome) {
    outcome_ = outcome;
    failedList_ = lists_.size() - 1;
    return false;
}

TextForm formOfLists(const RemovalLists& lists) {
    for (const RemovalLists::List& list : lists.lists()) {
        const TextForm form = formOf(list.encoding.encoding);
        if (form == TextForm::utf8 || form == TextForm::legacy) return form;
    }
    return TextForm::ascii;
}

RemovalSet::RemovalSet(RemovalLists& lists, TextForm target, const LegacyEncoding& legacy,
                       const FilterSettings& settings, bool mayFoldLists)
    : form_(target) {
    std::size_t lineBound = 0;
    for (RemovalLists::List& list : lists.lists()) {
        Counts& counts = counts_.emplace_back();
        const TextForm form = formOf(list.encoding.encoding);
        TextForm compared = form;  // the form its lines are compared in
        std::vector<std::span<char>> texts{list.text};
        if (convertsBetween(form, target)) {
            const auto direction =
                form == TextForm::legacy ? ConversionDirection::legacyToUtf8 : ConversionDirection::utf8ToLegacy;
            const std::size_t threads = std::max<std::size_t>(
                1, std::min<std::size_t>(settings.threads, list.text.size() / std::max<std::size_t>(
                                                                                  settings.leastRemovalBytesPerThread, 1)));
            if (std::optional<std::vector<ConvertedLines>> converted =
                    convertOnThreads(legacy, direction, list.text, threads, settings.lineBreak)) {
                texts.clear();
                for (ConvertedLines& piece : *converted) {
                    counts.unconvertedLines += piece.failedLines;
                    texts.emplace_back(piece.bytes.get(), piece.length);
                    converted_.push_back(std::move(piece.bytes));
                }
                compared = target;
            }
        }
        // A list left in a form of its own (bytes beside UTF-8, say) has its
        // characters and its ideographic space told by that form, so that a
        // line's key does not hang on the original's encoding.
        KeyRules& rules = keyRules_.emplace_back();
        rules.settings = settings;
        if (compared != target && compared != TextForm::ascii) {
            if (compared == TextForm::legacy) {
                leadBytesOfEncoding(legacy, rules.characters);
                rules.ideographicSpace = ideographicSpaceBytes(legacy);
            } else if (compared == TextForm::utf8) {
                rules.ideographicSpace = "\xE3\x80\x80";
            }
        } else {
            rules.characters = *characterScannerOf(settings).leadBytes;
            rules.ideographicSpace = std::string(settings.ideographicSpace);
        }
        firstTexts_.push_back(texts_.size());
        for (std::span<char> text : texts) {
            // Letters folded in place: the index points into the text. Folding
            // the list as read leaves it fit for a second conversion, but not
            // while another set's index points into it.
            if (settings.ignoreCase && !mayFoldLists && text.data() == list.text.data()) {
                OwnedBytes copy = allocateOwnedBytes(std::max<std::size_t>(text.size(), 1));
                std::memcpy(copy.get(), text.data(), text.size());
                text = {copy.get(), text.size()};
                converted_.push_back(std::move(copy));
            }
            if (settings.ignoreCase) foldLetters(text.data(), text.size(), text.data(), rules.characters);
            texts_.push_back(text);
        }
        lineBound += list.traits.lineFeeds + 1;  // a conversion keeps every line and its LF
    }
    firstTexts_.push_back(texts_.size());
    index_ = RemovalIndex(lineBound);
    for (std::size_t k = 0; k < counts_.size(); ++k) {
        std::size_t size = 0;
        for (std::size_t text = firstTexts_[k]; text < firstTexts_[k + 1]; ++text) size += texts_[text].size();
        const std::size_t threads = std::max<std::size_t>(
            1, std::min<std::size_t>(settings.threads, size / std::max<std::size_t>(settings.leastRemovalBytesPerThread, 1)));
        // Pointed to only now: keyRules_ no longer moves.
        KeyRules& rules = keyRules_[k];
        rules.settings.characterLeadBytes = &rules.characters;
        rules.settings.ideographicSpace = rules.ideographicSpace;
        indexTexts(k, threads, rules.settings);
    }
}

void RemovalSet::indexTexts(std::size_t list, std::size_t threads, const FilterSettings& settings) {
    const LineScanner scanner = scannerOf(settings);
    // Pieces of about equal size, each from a line start to the next piece's,
    // several a thread: a thread that starts late takes fewer. (Threads here
    // may start milliseconds apart, when the system has to wake a processor.)
    // A list converted in pieces has its texts shared out by size, each one
    // piece at least.
    constexpr std::size_t kPiecesPerThread = 8;
    const std::size_t wanted = threads == 1 ? 1 : threads * kPiecesPerThread;
    std::size_t total = 0;
    for (std::size_t text = firstTexts_[list]; text < firstTexts_[list + 1]; ++text) total += texts_[text].size();
    struct Piece {
        const char* text;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Piece, CoreAllocator<Piece>> pieces;
    for (std::size_t text = firstTexts_[list]; text < firstTexts_[list + 1]; ++text) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(texts_[text].data());
        const std::size_t end = texts_[text].size();
        const std::size_t count = total == 0 ? 1 : std::max<std::size_t>(1, wanted * end / total);
        std::size_t begin = 0;
        for (std::size_t piece = 1; piece < count; ++piece) {
            const std::size_t cut = lineStartFrom(bytes, begin, std::max(begin, end / count * piece), end, scanner);
            pieces.push_back({texts_[text].data(), begin, cut});
            begin = cut;
        }
        pieces.push_back({texts_[text].data(), begin, end});
    }
    // The letters are folded already: the keys only narrow the lines.
    MatchRules rules = matchRulesOf(settings);
    rules.ignoreCase = false;
    std::vector<std::size_t, CoreAllocator<std::size_t>> lines(pieces.size(), 0);
    std::vector<std::size_t, CoreAllocator<std::size_t>> breaks(pieces.size(), 0);
    const bool holdsUnconverted = counts_[list].unconvertedLines > 0;
    index_.addInParallel(threads, pieces.size(), [&](std::size_t piece, RemovalIndex::AddBatch add) {
        LineKeys keys(rules, scanner, characterScannerOf(settings));
        std::vector<LineView, CoreAllocator<LineView>> kept;
        // Only a text's last line, with no break after it, is left open: a
        // list's texts but its last end just past a break.
        forEachLineBatch(pieces[piece].text, pieces[piece].begin, pieces[piece].end, scanner, true,
                         [&](const LineView* batch, std::size_t count, bool lastLineOpen) {
                             const LineView* batchKeys = keys.of(batch, count, lastLineOpen);
                             if (!holdsUnconverted) {
                                 add(batchKeys, count);
                             } else {
                                 // A line with no form (a NUL) can match nothing: it is no line to index.
                                 kept.clear();
                                 for (std::size_t k = 0; k < count; ++k) {
                                     if (batchKeys[k].length != 1 || batchKeys[k].bytes[0] != '\0') kept.push_back(batchKeys[k]);
                                 }
                                 add(kept.data(), kept.size());
                             }
                             lines[piece] += count;
                             breaks[piece] += count - (lastLineOpen ? 1 : 0);
                         });
    });
    for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
        counts_[list].lines += lines[piece];
        counts_[list].lineBreaks += breaks[piece];
    }
}
