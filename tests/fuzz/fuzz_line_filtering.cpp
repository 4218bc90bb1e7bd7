// Random texts through the splitter, the removal pass and the streaming
// filter, each checked against the slow literal versions.
//
// Input layout: byte 0 picks the lead-byte table and (its top bit) a weak
// hash for the removal index, byte 1 the stream's read size (low 4 bits), its
// thread count (next 2) and its buffer size in reads (top 2), byte 2 the
// options that cut and compare lines otherwise (LF breaks, trimming, folding
// case: its low 3 bits) and whether the removal lists come whole, as mapped
// files do (bit 3), the rest is "original NUL removal NUL removal...".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fatal_error.h"
#include "filter.h"
#include "lead_bytes.h"
#include "line_list.h"
#include "remove_lines.h"
#include "support/reference.h"
#include "support/split_rules.h"
#include "support/streamed_filter.h"
#include "support/weak_index_hash.h"

void fatalError(int code, const char* message) {
    std::fprintf(stderr, "fatalError %d %s\n", code, message ? message : "");
    std::abort();
}

namespace {

[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

std::string streamedOutput(const std::string& original, const std::vector<std::string>& removals,
                           FilterSettings settings, const StreamShape& shape) {
    settings.leastRemovalBytesPerThread = 1;  // the removal list too is shared out, however short
    const StreamRun run = streamThroughFilter(original, removals, settings, shape);
    if (run.report.outcome != FilterOutcome::done) mismatch("stream did not finish");
    return run.output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const LeadByteTable& table = *everySplitRule()[(data[0] & 0x7F) % 3];
    // Every line in one bucket with the same hash bits: only bytes tell lines apart.
    const WeakIndexHash hash(data[0] & 0x80 ? 0 : ~std::uint64_t{0});
    const std::size_t chunk = 1 + data[1] % 16;
    // On several threads, blocks of a few reads: a text spans many of them.
    constexpr unsigned kThreadCounts[] = {1, 2, 8, 1};
    const unsigned threads = kThreadCounts[(data[1] >> 4) & 3];
    const StreamShape shape{
        .chunk = chunk, .bufferSize = chunk * (1 + (data[1] >> 6)), .removalInMemory = (data[2] & 8) != 0};
    FilterSettings settings{&table, data[2] & 1 ? LineBreak::lf : LineBreak::crLf, threads};
    settings.trim = (data[2] & 2) != 0;
    if (table.isLead == gbkLeadBytes().isLead) settings.ideographicSpace = "\xA1\xA1";
    settings.ignoreCase = (data[2] & 4) != 0;
    // The texts, each ending at a NUL: the original, then the removal lists.
    std::vector<std::string> texts;
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    for (std::size_t start = 0;;) {
        const std::size_t separator = rest.find('\0', start);
        texts.push_back(rest.substr(start, separator - start));
        if (separator == std::string::npos) break;
        start = separator + 1;
    }
    const std::string original = texts.front();
    const std::vector<std::string> removals(texts.begin() + 1, texts.end());
    const std::string removal = removals.empty() ? std::string() : removals.front();

    const LineList originalList = splitLines(original.c_str(), table);
    const LineList removalList = splitLines(removal.c_str(), table);
    if (linesOf(originalList) != referenceSplit(original, table)) mismatch("split of the original");
    if (linesOf(removalList) != referenceSplit(removal, table)) mismatch("split of the removal list");

    std::string fast;
    removeLines(originalList, removalList, [&](const char* piece, std::size_t length) {
        if (std::strlen(piece) != length) mismatch("piece length");
        fast.append(piece, length);
    });
    std::string slow;
    for (const std::string& piece : referenceRemove(originalList, removalList)) slow += piece;
    if (fast != slow) mismatch("removal pass");

    const std::string expected =
        referenceFilter(original, removals,
                        {&table, settings.lineBreak == LineBreak::lf, settings.trim,
                         settings.trim ? std::string(settings.ideographicSpace) : std::string(), settings.ignoreCase});
    if (streamedOutput(original, removals, settings, shape) != expected) mismatch("streaming filter");
    // The literal model agrees with the window's pass where their rules meet;
    // the window's pass knows no byte-order mark.
    const bool windowRules = settings.lineBreak == LineBreak::crLf && !settings.trim && !settings.ignoreCase &&
                             removals.size() <= 1 && original.rfind("\xEF\xBB\xBF", 0) != 0 &&
                             removal.rfind("\xEF\xBB\xBF", 0) != 0;
    if (windowRules && expected != fast) mismatch("literal model against the removal pass");
    return 0;
}
