#include "removal_set.h"

#include <algorithm>
#include <vector>

#include "line_keys.h"

RemovalSet::RemovalSet(std::span<const RemovalSource> lists, const FilterSettings& settings) {
    std::size_t lineBound = 0;
    for (const RemovalSource& source : lists) {
        if (!read(source, settings)) return;
        lineBound += lists_.back().traits.lineFeeds + 1;
    }
    index_ = RemovalIndex(lineBound);
    for (List& list : lists_) {
        const std::size_t threads = std::max<std::size_t>(
            1, std::min<std::size_t>(settings.threads,
                                     list.text.size() / std::max<std::size_t>(settings.leastRemovalBytesPerThread, 1)));
        indexList(list, threads, settings);
    }
}

bool RemovalSet::read(const RemovalSource& source, const FilterSettings& settings) {
    if (!source.mapped.empty()) return take(source.mapped, settings);
    // +1: the end shows without growing the buffer for it.
    LineReader reader(source.read, scannerOf(settings),
                      source.expectedLength > 0 ? source.expectedLength + 1 : kFirstReadSize);
    LineReader::Status status;
    do {
        status = reader.read();
    } while (status == LineReader::Status::more);
    outcome_ = outcomeOf(status);
    if (outcome_ != FilterOutcome::done) return false;
    const std::size_t begin = reader.nextLineStart();
    const std::size_t end = reader.held().size();
    const TextTraits traits = reader.traits();
    OwnedBytes bytes = reader.takeBuffer();
    const std::span<char> lines(bytes.get() + begin, end - begin);  // before the bytes move on
    keep(lines, traits, std::move(bytes), settings);
    return true;
}

bool RemovalSet::take(std::span<char> text, const FilterSettings& settings) {
    TextTraits traits;
    // A quarter MiB at a time, so both looks at the bytes find them in the cache.
    for (std::size_t at = 0; at < text.size(); at += kLargestRead) {
        if (!noteFreshBytes(text.data() + at, std::min(kLargestRead, text.size() - at), traits)) {
            outcome_ = FilterOutcome::notText;
            return false;
        }
    }
    const bool marked = openingMark(text.data(), text.size(), true) == OpeningMark::present;
    keep(text.subspan(marked ? kByteOrderMarkLength : 0), traits, nullptr, settings);
    return true;
}

void RemovalSet::keep(std::span<char> lines, const TextTraits& traits, OwnedBytes bytes,
                      const FilterSettings& settings) {
    // Letters folded in place: the index points into the text.
    if (settings.ignoreCase) foldLetters(lines.data(), lines.size(), lines.data(), *settings.leadBytes);
    lists_.push_back({traits, 0, lines, std::move(bytes)});
}

void RemovalSet::indexList(List& list, std::size_t threads, const FilterSettings& settings) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(list.text.data());
    const std::size_t end = list.text.size();
    const LineScanner scanner = scannerOf(settings);
    // Pieces of about equal size, each from a line start to the next piece's,
    // several a thread: a thread that starts late takes fewer. (Threads here
    // may start milliseconds apart, when the system has to wake a processor.)
    constexpr std::size_t kPiecesPerThread = 8;
    const std::size_t pieces = threads == 1 ? 1 : threads * kPiecesPerThread;
    std::vector<std::size_t, CoreAllocator<std::size_t>> cuts(pieces + 1, end);
    cuts[0] = 0;
    for (std::size_t piece = 1; piece < pieces; ++piece) {
        cuts[piece] = lineStartFrom(bytes, cuts[piece - 1], std::max(cuts[piece - 1], end / pieces * piece), end, scanner);
    }
    // The letters are folded already: the keys only narrow the lines.
    MatchRules rules = matchRulesOf(settings);
    rules.ignoreCase = false;
    std::vector<std::size_t, CoreAllocator<std::size_t>> lines(pieces, 0);
    std::vector<std::size_t, CoreAllocator<std::size_t>> breaks(pieces, 0);
    index_.addInParallel(threads, pieces, [&](std::size_t piece, RemovalIndex::AddBatch add) {
        LineKeys keys(rules, scanner);
        // Only the text's last line, with no break after it, is left open.
        forEachLineBatch(list.text.data(), cuts[piece], cuts[piece + 1], scanner, true,
                         [&](const LineView* batch, std::size_t count, bool lastLineOpen) {
                             add(keys.of(batch, count, lastLineOpen), count);
                             lines[piece] += count;
                             breaks[piece] += count - (lastLineOpen ? 1 : 0);
                         });
    });
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        list.lines += lines[piece];
        list.traits.lineBreaks += breaks[piece];
    }
}
