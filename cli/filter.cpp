#include "filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

LineScanner scannerOf(const FilterSettings& settings) { return {*settings.leadBytes, settings.lineBreak}; }

// A read that failed or met a NUL, as the filter reports it; done otherwise.
FilterOutcome outcomeOf(LineReader::Status status) {
    switch (status) {
        case LineReader::Status::readFailed:
            return FilterOutcome::readFailed;
        case LineReader::Status::notText:
            return FilterOutcome::notText;
        default:
            return FilterOutcome::done;
    }
}

// Output gathered into large writes; `write` sees nothing until a flush.
class OutputBuffer {
public:
    explicit OutputBuffer(WriteAll write) : write_(write), bytes_(allocateOwnedBytes(kCapacity)) {}

    bool append(const char* bytes, std::size_t length) {
        if (length > kCapacity - used_) {
            if (!flush()) return false;
            if (length >= kCapacity) return write_(bytes, length);
        }
        std::memcpy(bytes_.get() + used_, bytes, length);
        used_ += length;
        return true;
    }

    bool flush() {
        if (used_ == 0) return true;
        const bool written = write_(bytes_.get(), used_);
        used_ = 0;
        return written;
    }

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 16;
    WriteAll write_;
    OwnedBytes bytes_;
    std::size_t used_ = 0;
};

// Decides the original's lines and writes the kept ones, each with its break
// but the last: a kept line's break waits until a line after it turns up.
class KeptLines {
public:
    KeptLines(const RemovalIndex& index, LineBreak style, WriteAll write)
        : index_(index),
          lineBreak_(style == LineBreak::crLf ? "\r\n" : "\n"),
          breakLength_(lineBreakLength(style)),
          output_(write) {}

    // Every line passed here exists, so it settles the break owed by the kept
    // line before it. The lines lie one after another in one buffer, each but
    // the last followed by its break, so a run of kept lines goes out as one
    // copy, breaks and all.
    bool write(const LineView* lines, std::size_t count) {
        if (count == 0) return true;
        inList_.resize(count);
        index_.containsEach(lines, count, inList_.data());
        if (breakPending_ && !output_.append(lineBreak_, breakLength_)) return false;
        const char* run = nullptr;  // the first line of the current run of kept lines
        for (std::size_t k = 0; k < count; ++k) {
            if (!inList_[k]) {
                if (!run) run = lines[k].bytes;
            } else if (run) {
                if (!output_.append(run, static_cast<std::size_t>(lines[k].bytes - run))) return false;
                run = nullptr;
            }
        }
        breakPending_ = run != nullptr;
        return !run || output_.append(run, static_cast<std::size_t>(lines[count - 1].bytes + lines[count - 1].length - run));
    }

    // Bytes that go out as they are, outside any line.
    bool writeThrough(const char* bytes, std::size_t length) { return output_.append(bytes, length); }

    bool flush() { return output_.flush(); }

private:
    const RemovalIndex& index_;
    const char* lineBreak_;
    std::size_t breakLength_;
    OutputBuffer output_;
    bool breakPending_ = false;
    std::vector<unsigned char, CoreAllocator<unsigned char>> inList_;  // per line: 1 when removed
};

// Reads, decides and writes until the original ends or something fails;
// the output's last flush is the caller's.
FilterOutcome streamLines(LineReader& reader, KeptLines& kept) {
    std::vector<LineView, CoreAllocator<LineView>> lines;
    for (bool first = true;; first = false) {
        // Before waiting for more input, hand out what is decided.
        if (!kept.flush()) return FilterOutcome::writeFailed;
        const LineReader::Status status = reader.read();
        if (const FilterOutcome failed = outcomeOf(status); failed != FilterOutcome::done) return failed;
        // The original's byte-order mark goes through as it is.
        if (first && reader.hasByteOrderMark() && !kept.writeThrough(kByteOrderMark, kByteOrderMarkLength)) {
            return FilterOutcome::writeFailed;
        }
        lines.clear();
        reader.takeLines([&](const LineView& line) { lines.push_back(line); });
        if (!kept.write(lines.data(), lines.size())) return FilterOutcome::writeFailed;
        if (status == LineReader::Status::end) return FilterOutcome::done;
    }
}

}  // namespace

RemovalSet::RemovalSet(ReadSome read, const FilterSettings& settings, std::size_t expectedLength) {
    // +1: the end shows without growing the buffer for it.
    LineReader reader(read, scannerOf(settings), expectedLength > 0 ? expectedLength + 1 : kFirstReadSize);
    LineReader::Status status;
    do {
        status = reader.read();
    } while (status == LineReader::Status::more);
    outcome_ = outcomeOf(status);
    const bool sawBreak = outcome_ == FilterOutcome::done && indexLines(reader, settings);
    traits_ = reader.traits();
    traits_.hasLineBreak = sawBreak;
}

bool RemovalSet::indexLines(LineReader& reader, const FilterSettings& settings) {
    const std::span<const char> text = reader.held();
    index_ = RemovalIndex(countByte(text.data(), text.size(), '\n') + 1);
    const std::size_t parts = std::min<std::size_t>(
        settings.threads, text.size() / std::max<std::size_t>(settings.leastRemovalBytesPerThread, 1));
    if (parts > 1) {
        const bool sawBreak = indexLinesInParallel(text, reader.nextLineStart(), parts, settings);
        bytes_ = reader.takeBuffer();
        return sawBreak;
    }
    // Added a batch at a time, so the index can overlap the batch's look-ups.
    constexpr std::size_t kBatch = 1024;
    LineView batch[kBatch];
    LineView* next = batch;
    reader.takeLines([&](const LineView& line) {
        *next++ = line;
        if (next == batch + kBatch) {
            index_.add(batch, kBatch);
            next = batch;
        }
    });
    index_.add(batch, static_cast<std::size_t>(next - batch));
    bytes_ = reader.takeBuffer();
    return reader.traits().hasLineBreak;
}

bool RemovalSet::indexLinesInParallel(std::span<const char> text, std::size_t firstLineStart, std::size_t parts,
                                      const FilterSettings& settings) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t end = text.size();
    const LineScanner scanner = scannerOf(settings);
    // Parts of about equal size, each from a line start to the next part's.
    std::vector<std::size_t, CoreAllocator<std::size_t>> cuts(parts + 1, end);
    cuts[0] = firstLineStart;
    for (std::size_t part = 1; part < parts; ++part) {
        cuts[part] = lineStartFrom(bytes, cuts[part - 1], std::max(cuts[part - 1], end / parts * part), end, scanner);
    }
    std::vector<unsigned char, CoreAllocator<unsigned char>> sawBreak(parts, 0);
    index_.addInParallel(parts, [&](std::size_t part, RemovalIndex::AddBatch add) {
        constexpr std::size_t kBatch = 1024;
        LineView batch[kBatch];
        std::size_t count = 0;
        const auto take = [&](std::size_t start, std::size_t stop) {
            batch[count++] = LineView{text.data() + start, stop - start};
            if (count == kBatch) {
                add(batch, kBatch);
                count = 0;
            }
        };
        const std::size_t lastStart = forEachClosedLine(bytes, cuts[part], cuts[part + 1], scanner, take);
        sawBreak[part] = lastStart != cuts[part];
        // Only the text's last line, with no break after it, is left over.
        if (lastStart < cuts[part + 1]) take(lastStart, cuts[part + 1]);
        add(batch, count);
    });
    return std::find(sawBreak.begin(), sawBreak.end(), 1) != sawBreak.end();
}

FilterReport filterOriginal(ReadSome read, const RemovalSet& removal, const FilterSettings& settings,
                            WriteAll write, std::size_t chunkSize) {
    LineReader reader(read, scannerOf(settings), chunkSize);
    KeptLines kept(removal.index(), settings.lineBreak, write);
    FilterOutcome outcome = streamLines(reader, kept);
    // What was decided before a failed read or a NUL still goes out.
    if (outcome != FilterOutcome::writeFailed && !kept.flush()) outcome = FilterOutcome::writeFailed;
    return {outcome, reader.traits()};
}
