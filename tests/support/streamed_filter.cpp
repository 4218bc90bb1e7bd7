#include "streamed_filter.h"

#include <algorithm>
#include <cstring>

namespace {

// Hands out `text` at most `chunk` bytes per read.
struct ChunkedText {
    const std::string& text;
    std::size_t chunk;
    std::size_t readAt = 0;

    long long operator()(char* into, std::size_t capacity) {
        const std::size_t count = std::min({capacity, chunk, text.size() - readAt});
        std::memcpy(into, text.data() + readAt, count);
        readAt += count;
        return static_cast<long long>(count);
    }
};

}  // namespace

StreamRun streamThroughFilter(const std::string& original, const std::string& removal,
                              const FilterSettings& settings, std::size_t chunk, std::size_t failWritesAfter) {
    const RemovalSet set(ChunkedText{removal, chunk}, settings);
    StreamRun run;
    run.report.outcome = set.outcome();
    if (set.outcome() != FilterOutcome::done) return run;
    std::size_t writes = 0;
    run.report = filterOriginal(
        ChunkedText{original, chunk}, set, settings,
        [&](const char* bytes, std::size_t length) {
            if (writes++ >= failWritesAfter) return false;
            run.output.append(bytes, length);
            return true;
        },
        chunk);
    return run;
}
