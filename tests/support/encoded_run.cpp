/*
 * Runs the filter's own code in process on an original text and removal lists held in memory, with
 * read sizes, head size, block size and thread count taken from a RunShape, and compares its
 * findings with a model's DetectingResult. runEncoded turns DetectingOptions into RunOptions,
 * loads the removal lists through NotedReads readers or as mapped memory, reads the original's
 * head, then filters the rest while collecting the output and every read's length. differences
 * lists, one line each, where run and model disagree.
 */
#include "support/encoded_run.h"

#include <algorithm>
#include <cstring>

#include "filter_run.h"
#include "legacy_encoding.h"
#include "removal_set.h"
#include "support/visible_bytes.h"

namespace {

// A file's bytes handed out `chunk` at a time, no read crossing `cutAt`;
// the length of every read noted.
struct NotedReads {
    // Held by reference: the text must outlive the reader.
    const std::string& text;
    std::size_t chunk;
    std::size_t cutAt = std::string::npos;
    std::size_t at = 0;
    std::vector<std::size_t> counts{};

    // Example: 10 bytes, chunk 4, cutAt 6 give reads of 4, then 2 (stopped at the cut), then 4
    // past it, then 0, noting {4, 2, 4}; a 0 means end of text and is not noted.
    long long operator()(char* into, std::size_t capacity) {
        std::size_t limit = text.size();
        if (at < cutAt) limit = std::min(limit, cutAt);
        const std::size_t count = std::min({capacity, chunk, limit - at});
        std::memcpy(into, text.data() + at, count);
        at += count;
        if (count > 0) counts.push_back(count);
        return static_cast<long long>(count);
    }
};

// unknown gives a default LegacyEncoding; every other value is parsed from its name.
LegacyEncoding legacyOf(ReferenceLegacy legacy) {
    const char* name = nullptr;
    switch (legacy) {
        case ReferenceLegacy::unknown: return LegacyEncoding{};
        case ReferenceLegacy::utf8: name = "utf-8"; break;
        case ReferenceLegacy::utf16le: name = "utf-16le"; break;
        case ReferenceLegacy::utf16be: name = "utf-16be"; break;
        case ReferenceLegacy::gbk: name = "gbk"; break;
    }
    return parseLegacyEncoding(name).value();
}

// bytes has no reference counterpart and maps to unknown, as does any value outside the enum.
ReferenceEncoding referenceOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::bytes: return ReferenceEncoding::unknown;
        case Encoding::ascii: return ReferenceEncoding::ascii;
        case Encoding::utf8: return ReferenceEncoding::utf8;
        case Encoding::utf16le: return ReferenceEncoding::utf16le;
        case Encoding::utf16be: return ReferenceEncoding::utf16be;
        case Encoding::legacy: return ReferenceEncoding::legacy;
    }
    return ReferenceEncoding::unknown;
}

DetectedFile detected(const FileEncoding& file) { return {referenceOf(file.encoding), file.marked}; }

// Formats as {4, 2, 4}, or {} when empty; a size above 1 means an entry is already written and
// needs a separator.
std::string countsOf(const std::vector<std::size_t>& counts) {
    std::string text = "{";
    for (const std::size_t count : counts) text += (text.size() > 1 ? ", " : "") + std::to_string(count);
    return text + "}";
}

}  // namespace

std::string describe(const RunShape& shape) {
    return "head " + std::to_string(shape.head) + ", reads of " + std::to_string(shape.chunk) + ", block " +
           std::to_string(shape.block) + ", " + std::to_string(shape.threads) + " thread(s)" +
           (shape.removalInMemory ? ", lists in memory" : "");
}

std::string describe(const std::string& original, const std::vector<std::string>& removals,
                     const DetectingOptions& options) {
    std::string text = "original " + visibleBytes(original);
    for (const std::string& removal : removals) text += "\nremoval " + visibleBytes(removal);
    // Indexed by the ReferenceLegacy value, so the order must follow that enum's declaration.
    static const char* const legacies[] = {"unknown", "utf-8", "utf-16le", "utf-16be", "gbk"};
    return text + "\nlegacy " + legacies[static_cast<int>(options.legacy)] + (options.crLf ? ", --crlf" : "") +
           (options.trim ? ", --trim" : "") + (options.ignoreCase ? ", --ignore-case" : "") +
           (options.unique ? ", -u" : "") + (options.common ? ", --common" : "");
}

std::string nameOf(const DetectedFile& file) {
    // Indexed by the ReferenceEncoding value; same rule on order.
    static const char* const names[] = {"ASCII", "UTF-8", "UTF-16LE", "UTF-16BE", "legacy", "unknown"};
    return std::string(names[static_cast<int>(file.encoding)]) + (file.marked ? "+BOM" : "");
}

EncodedRun runEncoded(const std::string& original, const std::vector<std::string>& removals,
                      const DetectingOptions& detecting, const RunShape& shape) {
    RunOptions options;
    options.legacy = legacyOf(detecting.legacy);
    options.lineBreak = detecting.crLf ? LineBreak::crLf : LineBreak::lf;
    options.threads = shape.threads;
    options.trim = detecting.trim;
    options.ignoreCase = detecting.ignoreCase;
    options.unique = detecting.unique;
    options.common = detecting.common;
    options.leastRemovalBytesPerThread = 1;  // the lists too are shared out, however short

    std::vector<NotedReads> removalReads;
    removalReads.reserve(removals.size());
    std::vector<std::string> inMemory = removals;  // their own copies: they may be folded in place
    std::vector<RemovalSource> sources;
    for (std::size_t k = 0; k < removals.size(); ++k) {
        removalReads.push_back({removals[k], shape.chunk});
        sources.push_back({removalReads.back()});
        // With removalInMemory the list is also handed over as a span over its own copy.
        if (shape.removalInMemory) sources.back().mapped = {inMemory[k].data(), inMemory[k].size()};
    }
    EncodedRun run;
    RemovalLists lists(sources, ReadingRules{true, options.legacy});
    // Any outcome but done ends the run; a list that is not text is recorded by index and counts
    // as a failure only when the outcome is something else.
    if (lists.outcome() != FilterOutcome::done) {
        run.failed = lists.outcome() != FilterOutcome::notText;
        run.removalNotText = lists.failedList();
        return run;
    }
    for (const RemovalLists::List& list : lists.lists()) {
        run.removals.push_back(detected(list.encoding));
        run.removalInvalidLines.push_back(list.invalidLines);
    }

    // The cut at shape.head keeps the head read from taking more than head bytes.
    NotedReads originalReads{original, shape.chunk, shape.head};
    const OriginalHead head = readHead(originalReads, options);  // its first read stops at shape.head
    run.reads.head = head.bytes.size();
    run.reads.headAtEnd = head.atEnd;
    // The head's reads are dropped so reads.rest holds only the reads after it.
    originalReads.counts.clear();
    FilterRun filterRun(options, lists, encodingOfOriginal(head, options));
    const FilterReport report = filterRun.filter(
        head, originalReads,
        [&](const char* bytes, std::size_t length) {
            run.output.append(bytes, length);
            return true;
        },
        shape.block);
    run.reads.rest = originalReads.counts;
    // Only failed reads or writes count as failure; an original that is not text is reported on
    // its own.
    run.failed = report.outcome == FilterOutcome::readFailed || report.outcome == FilterOutcome::writeFailed;
    run.originalNotText = report.outcome == FilterOutcome::notText;
    run.original = detected(filterRun.originalEncoding());
    run.linesRead = report.linesRead;
    run.linesKept = report.linesKept;
    run.repeats = report.repeats;
    run.invalidLines = report.invalidLines;
    for (const RemovalSet::Counts& counts : filterRun.removal().counts()) {
        run.unconvertedLines.push_back(counts.unconvertedLines);
    }
    return run;
}

// Returns one line per field that differs, or an empty string when all agree.
std::string differences(const EncodedRun& run, const DetectingResult& model) {
    std::string found;
    const auto differ = [&](const char* what, const std::string& expected, const std::string& actual) {
        if (expected != actual) {
            found += std::string(what) + ": expected " + expected + ", the run gave " + actual + "\n";
        }
    };
    const auto listOf = [](const std::optional<std::size_t>& list) {
        return list ? "list " + std::to_string(*list) : std::string("none");
    };
    if (run.failed) found += "a read or write failed\n";
    differ("removal list that is not text", listOf(model.removalNotText), listOf(run.removalNotText));
    // Once either side finds a removal list that is not text, no later field is produced, so
    // comparison stops.
    if (model.removalNotText || run.removalNotText) return found;
    differ("original's encoding", nameOf(model.original), nameOf(run.original));
    // Compares encodings only up to the shorter list count.
    for (std::size_t k = 0; k < model.removals.size() && k < run.removals.size(); ++k) {
        differ(("removal list " + std::to_string(k) + "'s encoding").c_str(), nameOf(model.removals[k]),
               nameOf(run.removals[k]));
    }
    differ("removal lists' invalid lines", countsOf(model.removalInvalidLines), countsOf(run.removalInvalidLines));
    differ("original not text", model.originalNotText ? "yes" : "no", run.originalNotText ? "yes" : "no");
    // Likewise, an original that is not text leaves output and counts unproduced.
    if (model.originalNotText || run.originalNotText) return found;
    differ("output", visibleBytes(model.output), visibleBytes(run.output));
    differ("lines read", std::to_string(model.linesRead), std::to_string(run.linesRead));
    differ("lines kept", std::to_string(model.linesKept), std::to_string(run.linesKept));
    differ("repeats", std::to_string(model.repeats), std::to_string(run.repeats));
    differ("original's invalid lines", std::to_string(model.invalidLines), std::to_string(run.invalidLines));
    differ("unconverted removal lines", countsOf(model.unconvertedLines), countsOf(run.unconvertedLines));
    return found;
}
