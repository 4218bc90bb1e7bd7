#include "filter.h"

#include <vector>

#include "block_pipeline.h"
#include "kept_lines.h"

namespace {

constexpr std::size_t kUniqueReadSize = std::size_t{1} << 20;

// Reads, decides and writes until the original ends or something fails;
// the output's last flush is the caller's.
FilterOutcome streamLines(LineReader& reader, const Decider& decider, KeptLines<OutputBuffer>& kept) {
    std::vector<LineView, CoreAllocator<LineView>> lines;
    Decider deciding = decider;
    for (bool first = true;; first = false) {
        // Before waiting for more input, hand out what is decided.
        if (!kept.flush()) return FilterOutcome::writeFailed;
        const LineReader::Status status = reader.read();
        if (status == LineReader::Status::readFailed) return FilterOutcome::readFailed;
        // The read may have settled how the original is compared.
        if (decider.index != deciding.index || decider.settings != deciding.settings) {
            deciding = decider;
            kept.switchTo(deciding);
        }
        // The original's byte-order mark goes through as it is.
        if (first && reader.hasByteOrderMark() && !kept.writeThrough(kByteOrderMark, kByteOrderMarkLength)) {
            return FilterOutcome::writeFailed;
        }
        lines.clear();
        const bool lastLineOpen = reader.takeLines([&](const LineView& line) { lines.push_back(line); });
        if (!kept.write(lines.data(), lines.size(), lastLineOpen)) return FilterOutcome::writeFailed;
        // After a NUL only the lines before its line were taken.
        if (status == LineReader::Status::notText) return FilterOutcome::notText;
        if (status == LineReader::Status::end) return FilterOutcome::done;
    }
}

FilterReport filterOnCallersThread(ReadSome read, const Decider& decider, WriteAll write, std::size_t chunkSize) {
    // With --unique each read is one batch for the kept keys, which are
    // spread over many parts: a larger one keeps more look-ups in flight.
    const std::size_t usualSize = decider.distinct ? kUniqueReadSize : kFirstReadSize;
    LineReader reader(read, scannerOf(*decider.settings), chunkSize > 0 ? chunkSize : usualSize);
    KeptLines<OutputBuffer> kept(decider, OutputBuffer(write));
    FilterOutcome outcome = streamLines(reader, decider, kept);
    // What was decided before a failed read or a NUL still goes out.
    if (outcome != FilterOutcome::writeFailed && !kept.flush()) outcome = FilterOutcome::writeFailed;
    TextTraits traits = reader.traits();
    traits.lineBreaks = kept.lineBreaks();
    return {outcome, traits, kept.linesRead(), kept.linesKept(), kept.invalidLines(), kept.repeats()};
}

}  // namespace

FilterReport filterOriginal(ReadSome read, const Decider& decider, WriteAll write, std::size_t chunkSize) {
    if (decider.settings->threads > 1) {
        if (std::optional<FilterReport> report = filterOnThreads(read, decider, write, chunkSize)) return *report;
        chunkSize = 0;  // no worker started: the caller's thread does it all, in the usual reads
    }
    return filterOnCallersThread(read, decider, write, chunkSize);
}
