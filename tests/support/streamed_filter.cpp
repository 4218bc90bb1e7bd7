/*
 * Runs the filter on in-memory texts through ChunkedText readers, so a test can set the read size,
 * stop or fail the original's reads at one offset, fail writes after a count, and hand removal
 * lists over as mapped memory. The removal lists are read into a RemovalSet first, and only if
 * that succeeds is the original streamed through filterOriginal into the run's output.
 */
#include "streamed_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "distinct_lines.h"

namespace {

// Hands out `text` at most `chunk` bytes per read, never across `cutAt`.
struct ChunkedText {
    const std::string& text;
    std::size_t chunk;
    std::size_t cutAt = kNever;
    bool failAtCut = false;
    std::size_t readAt = 0;

    long long operator()(char* into, std::size_t capacity) {
        // Once the reads reach cutAt with failAtCut set, every further read fails with -1.
        if (readAt == cutAt && failAtCut) return -1;
        // Before the cut, reads stop at it: with size 10, chunk 4 and cutAt 6, the reads give 4,
        // then 2, then 4 from offset 6.
        const std::size_t limit = readAt < cutAt ? std::min(cutAt, text.size()) : text.size();
        const std::size_t count = std::min({capacity, chunk, limit - readAt});
        std::memcpy(into, text.data() + readAt, count);
        readAt += count;
        return static_cast<long long>(count);
    }
};

}  // namespace

StreamRun streamThroughFilter(const std::string& original, const std::vector<std::string>& removals,
                              const FilterSettings& settings, const StreamShape& shape) {
    std::vector<ChunkedText> removalTexts;
    // Filled completely before any source is made from its elements, so none of them moves
    // afterwards.
    for (const std::string& removal : removals) removalTexts.push_back({removal, shape.chunk});
    std::vector<std::string> inMemory = removals;  // its own copies: they may be folded in place
    std::vector<RemovalSource> sources;
    for (std::size_t k = 0; k < removals.size(); ++k) {
        sources.push_back({removalTexts[k]});
        if (shape.removalInMemory) sources.back().mapped = {inMemory[k].data(), inMemory[k].size()};
    }
    RemovalLists lists(sources, ReadingRules{});
    StreamRun run;
    run.report.outcome = lists.outcome();
    if (lists.outcome() != FilterOutcome::done) return run;
    const RemovalSet set(lists, TextForm::bytes, LegacyEncoding{}, settings);
    std::size_t writes = 0;
    ChunkedText originalText{original, shape.chunk, shape.cutAt, shape.failReadAtCut};
    DistinctLines distinct;
    run.report = filterOriginal(
        originalText, Decider{&set.index(), &settings, shape.unique ? &distinct : nullptr},
        [&](const char* bytes, std::size_t length) {
            // With failWritesAfter 2, the first two writes succeed and every later one returns
            // false.
            if (writes++ >= shape.failWritesAfter) return false;
            run.output.append(bytes, length);
            return true;
        },
        shape.bufferSize > 0 ? shape.bufferSize : shape.chunk);
    run.originalRead = originalText.readAt;
    return run;
}
