#include "filter.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

LineScanner scannerOf(const FilterSettings& settings) { return {*settings.leadBytes, settings.lineBreak}; }

MatchRules matchRulesOf(const FilterSettings& settings) {
    return {.crBelongsToBreak = settings.lineBreak == LineBreak::lf,
            .trim = settings.trim,
            .ideographicSpaceIsBlank = settings.ideographicSpaceIsBlank,
            .ignoreCase = settings.ignoreCase};
}

namespace {

// The original's share a worker decides at once: large, since waking a
// thread for each block costs more than the cache misses of a big one
// (1 MiB ran faster than 256 KiB, 2 MiB little faster still).
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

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

    bool holdsBytes() const { return used_ > 0; }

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

// Decides the original's lines and writes the kept ones. With CR LF breaks
// each goes with its break but the last: a kept line's break waits until a
// line after it turns up. With LF breaks each goes with the ending it had.
// `Output` takes the bytes: the program's output, or a block's own buffer.
template <typename Output>
class KeptLines {
public:
    KeptLines(const RemovalIndex& index, const FilterSettings& settings, Output output)
        : index_(index),
          keys_(matchRulesOf(settings), scannerOf(settings)),
          keepsEndings_(settings.lineBreak == LineBreak::lf),
          breakLength_(lineBreakLength(settings.lineBreak)),
          output_(std::move(output)) {}

    // Every line passed here exists, so it settles the break owed by the kept
    // line before it. The lines lie one after another in one buffer, each
    // followed by its break but for the last when `lastLineOpen`, so a run of
    // kept lines goes out as one copy, breaks and all.
    bool write(const LineView* lines, std::size_t count, bool lastLineOpen) {
        if (count == 0) return true;
        inList_.resize(count);
        index_.containsEach(keys_.of(lines, count, lastLineOpen), count, inList_.data());
        linesRead_ += count;
        lastLineOpen_ = lastLineOpen;
        if (breakPending_ && !output_.append("\r\n", 2)) return false;  // only CR LF breaks are owed
        const char* run = nullptr;  // the first line of the current run of kept lines
        for (std::size_t k = 0; k < count; ++k) {
            if (!inList_[k]) {
                ++linesKept_;
                if (!run) run = lines[k].bytes;
            } else if (run) {
                if (!output_.append(run, static_cast<std::size_t>(lines[k].bytes - run))) return false;
                run = nullptr;
            }
        }
        breakPending_ = run && !keepsEndings_;
        if (!run) return true;
        const LineView& last = lines[count - 1];
        const std::size_t ending = keepsEndings_ && !lastLineOpen ? breakLength_ : 0;
        return output_.append(run, static_cast<std::size_t>(last.bytes + last.length - run) + ending);
    }

    // Bytes that go out as they are, outside any line.
    bool writeThrough(const char* bytes, std::size_t length) { return output_.append(bytes, length); }

    bool flush() { return output_.flush(); }

    // Whether the last line written was kept, so that its break is still owed.
    bool breakPending() const { return breakPending_; }
    const Output& output() const { return output_; }
    std::size_t linesRead() const { return linesRead_; }
    std::size_t linesKept() const { return linesKept_; }
    // The breaks after the lines written: each line's, but for an open last one.
    std::size_t lineBreaks() const { return linesRead_ - (lastLineOpen_ ? 1 : 0); }

private:
    const RemovalIndex& index_;
    LineKeys keys_;
    bool keepsEndings_;
    std::size_t breakLength_;
    Output output_;
    bool breakPending_ = false;
    bool lastLineOpen_ = false;
    std::size_t linesRead_ = 0;
    std::size_t linesKept_ = 0;
    std::vector<unsigned char, CoreAllocator<unsigned char>> inList_;  // per line: 1 when removed
};

// Reads, decides and writes until the original ends or something fails;
// the output's last flush is the caller's.
FilterOutcome streamLines(LineReader& reader, KeptLines<OutputBuffer>& kept) {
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
        const bool lastLineOpen = reader.takeLines([&](const LineView& line) { lines.push_back(line); });
        if (!kept.write(lines.data(), lines.size(), lastLineOpen)) return FilterOutcome::writeFailed;
        if (status == LineReader::Status::end) return FilterOutcome::done;
    }
}

// On several threads: the calling thread reads the original in blocks, each
// cut at its last line start so that it splits alone, and queues them; a
// worker decides a block's lines and copies the kept ones to the block's
// front. Blocks go out in order, written by whichever worker finds the next
// one decided, so the caller never waits for a decision before reading on:
// output keeps up even while it waits for a pipe. Blocks live in a fixed
// ring, so memory stays bounded however long the original is.

// A block's worker writes the kept lines over the block's own bytes: a run
// only ever moves towards the front, never over a line not yet copied.
struct BlockFront {
    char* bytes;
    std::size_t length = 0;

    bool append(const char* from, std::size_t count) {
        if (from != bytes + length) std::memmove(bytes + length, from, count);
        length += count;
        return true;
    }
};

struct Block {
    OwnedBytes bytes;
    std::size_t capacity = 0;
    std::size_t linesBegin = 0;  // where its first line starts
    std::size_t linesEnd = 0;    // where its lines end: a line start, or the text's end
    bool endsText = false;       // the last line runs to linesEnd without a break
    // The worker's answer.
    std::size_t keptLength = 0;  // the kept lines, at the front of `bytes`
    std::size_t lines = 0;
    std::size_t linesKept = 0;
    std::size_t lineBreaks = 0;
    bool lastLineKept = false;  // so its break is owed once a later line turns up
    bool decided = false;       // guarded by the ring's mutex
};

struct BlockRing {
    const RemovalIndex& index;
    const FilterSettings& settings;
    LineScanner scanner;
    std::vector<Block> blocks;  // block n lives in blocks[n % blocks.size()]
    // Used by the one thread that holds `writing` (the caller before the first block).
    OutputBuffer output;
    bool breakPending = false;  // the last kept line written is owed its CR LF
    std::size_t lines = 0;      // the counts of the blocks written
    std::size_t linesKept = 0;
    std::size_t lineBreaks = 0;

    std::mutex mutex{};  // guards what follows
    std::condition_variable queuedMore{};   // wakes the workers
    std::condition_variable writtenMore{};  // wakes the caller
    std::size_t queued = 0;   // blocks handed to the workers
    std::size_t taken = 0;    // blocks a worker has started on
    std::size_t written = 0;  // blocks written out
    bool writing = false;     // a worker is writing blocks out
    bool writeFailed = false;
    bool stop = false;
};

void decideBlock(Block& block, const BlockRing& ring) {
    char* const text = block.bytes.get();
    KeptLines<BlockFront> kept(ring.index, ring.settings, BlockFront{text});
    forEachLineBatch(text, block.linesBegin, block.linesEnd, ring.scanner, block.endsText,
                     [&](const LineView* lines, std::size_t count, bool lastLineOpen) {
                         kept.write(lines, count, lastLineOpen);
                     });
    block.keptLength = kept.output().length;
    block.lines = kept.linesRead();
    block.linesKept = kept.linesKept();
    block.lineBreaks = kept.lineBreaks();
    block.lastLineKept = kept.breakPending();
}

bool appendBlock(BlockRing& ring, const Block& block) {
    if (block.lines == 0) return true;
    ring.lines += block.lines;
    ring.linesKept += block.linesKept;
    ring.lineBreaks += block.lineBreaks;
    if (ring.breakPending && !ring.output.append("\r\n", 2)) return false;
    ring.breakPending = block.lastLineKept;
    return ring.output.append(block.bytes.get(), block.keptLength);
}

// Writes out, in order, the decided blocks next in line, unless another
// worker is at it; once none is left queued, flushes the output, as the
// caller may be waiting for input. Called with the ring's mutex held.
void writeDecidedBlocks(BlockRing& ring, std::unique_lock<std::mutex>& lock) {
    if (ring.writing) return;
    ring.writing = true;
    while (!ring.writeFailed) {
        Block& next = ring.blocks[ring.written % ring.blocks.size()];
        bool written;
        if (ring.written < ring.queued && next.decided) {
            lock.unlock();
            written = appendBlock(ring, next);
            lock.lock();
            if (written) ++ring.written;
        } else if (ring.written == ring.queued && ring.output.holdsBytes()) {
            lock.unlock();
            written = ring.output.flush();
            lock.lock();
        } else {
            break;  // the next block's worker takes over once it is decided
        }
        ring.writeFailed = !written;
        ring.writtenMore.notify_one();
    }
    ring.writing = false;
    ring.writtenMore.notify_one();
}

void decideQueuedBlocks(BlockRing& ring) {
    std::unique_lock lock(ring.mutex);
    for (;;) {
        ring.queuedMore.wait(lock, [&ring] { return ring.stop || ring.taken < ring.queued; });
        if (ring.stop) return;
        Block& block = ring.blocks[ring.taken++ % ring.blocks.size()];
        lock.unlock();
        decideBlock(block, ring);
        lock.lock();
        block.decided = true;
        writeDecidedBlocks(ring, lock);
    }
}

// The workers, stopped and joined however the filter ends: none outlives it.
class Workers {
public:
    // Starts up to `count` workers: fewer when the system gives no more threads.
    Workers(BlockRing& ring, unsigned count) : ring_(ring) {
        try {
            for (unsigned k = 0; k < count; ++k) threads_.emplace_back(decideQueuedBlocks, std::ref(ring));
        } catch (const std::system_error&) {
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        {
            std::lock_guard lock(ring_.mutex);
            ring_.stop = true;
        }
        ring_.queuedMore.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    std::size_t count() const { return threads_.size(); }

private:
    BlockRing& ring_;
    std::vector<std::thread> threads_;
};

// Waits until the blocks before block `until` are written and no worker is
// writing; false when a write failed.
bool waitForBlocksWritten(BlockRing& ring, std::size_t until) {
    std::unique_lock lock(ring.mutex);
    ring.writtenMore.wait(lock, [&] { return ring.writeFailed || (ring.written >= until && !ring.writing); });
    return !ring.writeFailed;
}

// Queues the block's lines in [linesBegin, linesEnd); false when a write has failed.
bool queueBlock(BlockRing& ring, Block& block, std::size_t linesBegin, std::size_t linesEnd, bool endsText) {
    block.linesBegin = linesBegin;
    block.linesEnd = linesEnd;
    block.endsText = endsText;
    {
        std::lock_guard lock(ring.mutex);
        if (ring.writeFailed) return false;
        block.decided = false;
        ++ring.queued;
    }
    ring.queuedMore.notify_one();
    return true;
}

// Queues the lines that breaks close in [linesBegin, held) as a block, unless
// there are none. Returns where the line the last break opens starts, or
// nothing when a write has failed.
std::optional<std::size_t> queueClosedLines(BlockRing& ring, Block& block, std::size_t linesBegin, std::size_t held) {
    const std::size_t cut =
        lastLineStart(reinterpret_cast<const unsigned char*>(block.bytes.get()), linesBegin, held, ring.scanner);
    if (cut == linesBegin) return cut;
    if (!queueBlock(ring, block, linesBegin, cut, false)) return std::nullopt;
    return cut;
}

// Makes the block ready to take `carried` bytes and more after them.
void prepareBlock(Block& block, std::size_t blockSize, std::size_t carried) {
    if (block.capacity >= blockSize && block.capacity > carried) return;
    block.capacity = std::max(blockSize, 2 * carried);
    block.bytes = allocateOwnedBytes(block.capacity);
}

void growBlock(Block& block, std::size_t held) {
    OwnedBytes larger = allocateOwnedBytes(block.capacity * 2);
    std::memcpy(larger.get(), block.bytes.get(), held);
    block.bytes = std::move(larger);
    block.capacity *= 2;
}

// Reads the original into blocks and queues them until it ends or something
// fails; what was decided before a failed read or a NUL still goes out. On
// return no worker writes any more.
FilterOutcome streamBlocks(ReadSome read, BlockRing& ring, std::size_t blockSize, TextTraits& traits) {
    Block* block = &ring.blocks[0];
    prepareBlock(*block, blockSize, 0);
    std::size_t held = 0;        // bytes in the block
    std::size_t linesBegin = 0;  // where its first line starts
    bool atStart = true;         // whether a byte-order mark opens the text is not yet known
    for (;;) {
        if (held == block->capacity) growBlock(*block, held);  // one line fills the block
        // Reads of one buffer's worth, so that a pipe's pauses show.
        const std::size_t asked = std::min(block->capacity - held, kFirstReadSize);
        const long long got = read(block->bytes.get() + held, asked);
        if (got < 0 || !noteFreshBytes(block->bytes.get() + held, static_cast<std::size_t>(got), traits)) {
            // The lines the earlier reads closed go out, as on one thread.
            const bool queued = queueClosedLines(ring, *block, linesBegin, held).has_value();
            if (!queued || !waitForBlocksWritten(ring, ring.queued)) return FilterOutcome::writeFailed;
            return got < 0 ? FilterOutcome::readFailed : FilterOutcome::notText;
        }
        held += static_cast<std::size_t>(got);
        const bool atEnd = got == 0;
        if (atStart) {
            const OpeningMark mark = openingMark(block->bytes.get(), held, atEnd);
            if (mark == OpeningMark::undecided) continue;
            // The original's byte-order mark goes through as it is; no block is queued yet.
            if (mark == OpeningMark::present) {
                linesBegin = kByteOrderMarkLength;
                if (!ring.output.append(kByteOrderMark, kByteOrderMarkLength)) return FilterOutcome::writeFailed;
            }
            atStart = false;
        }
        if (atEnd) {
            const bool written = queueBlock(ring, *block, linesBegin, held, true) && waitForBlocksWritten(ring, ring.queued);
            return written ? FilterOutcome::done : FilterOutcome::writeFailed;
        }
        // A short read: the input (a pipe) has nothing more for now, so the
        // lines it has closed are decided and written before more come.
        const bool inputPaused = static_cast<std::size_t>(got) < asked;
        if (held < block->capacity && !inputPaused) continue;
        const std::optional<std::size_t> cut = queueClosedLines(ring, *block, linesBegin, held);
        if (!cut) return FilterOutcome::writeFailed;
        if (*cut != linesBegin) {
            // The next block opens with the line the cut left open; its ring
            // place is free once the block there before is written.
            const std::size_t next = ring.queued;
            if (next >= ring.blocks.size() && !waitForBlocksWritten(ring, next - ring.blocks.size() + 1)) {
                return FilterOutcome::writeFailed;
            }
            Block& following = ring.blocks[next % ring.blocks.size()];
            prepareBlock(following, blockSize, held - *cut);
            std::memcpy(following.bytes.get(), block->bytes.get() + *cut, held - *cut);
            block = &following;
            held -= *cut;
            linesBegin = 0;
        }
    }
}

FilterReport filterOnCallersThread(ReadSome read, const RemovalSet& removal, const FilterSettings& settings,
                                   WriteAll write, std::size_t chunkSize) {
    LineReader reader(read, scannerOf(settings), chunkSize > 0 ? chunkSize : kFirstReadSize);
    KeptLines<OutputBuffer> kept(removal.index(), settings, OutputBuffer(write));
    FilterOutcome outcome = streamLines(reader, kept);
    // What was decided before a failed read or a NUL still goes out.
    if (outcome != FilterOutcome::writeFailed && !kept.flush()) outcome = FilterOutcome::writeFailed;
    TextTraits traits = reader.traits();
    traits.lineBreaks = kept.lineBreaks();
    return {outcome, traits, kept.linesRead(), kept.linesKept()};
}

FilterReport filterOnThreads(ReadSome read, const RemovalSet& removal, const FilterSettings& settings,
                             WriteAll write, std::size_t chunkSize) {
    // A block for each worker, one the caller reads into and one queued, so
    // that a worker done with its block finds the next one waiting.
    BlockRing ring{removal.index(), settings, scannerOf(settings),
                   std::vector<Block>(std::size_t{settings.threads} + 2), OutputBuffer(write)};
    TextTraits traits;
    const Workers workers(ring, settings.threads);
    if (workers.count() == 0) return filterOnCallersThread(read, removal, settings, write, 0);
    const std::size_t blockSize = chunkSize > 0 ? std::max(chunkSize, std::size_t{4}) : kBlockSize;
    FilterOutcome outcome = streamBlocks(read, ring, blockSize, traits);
    if (outcome != FilterOutcome::writeFailed && !ring.output.flush()) outcome = FilterOutcome::writeFailed;
    // No worker writes any more: the counts are final.
    traits.lineBreaks = ring.lineBreaks;
    return {outcome, traits, ring.lines, ring.linesKept};
}

}  // namespace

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

FilterReport filterOriginal(ReadSome read, const RemovalSet& removal, const FilterSettings& settings,
                            WriteAll write, std::size_t chunkSize) {
    return settings.threads > 1 ? filterOnThreads(read, removal, settings, write, chunkSize)
                                : filterOnCallersThread(read, removal, settings, write, chunkSize);
}
