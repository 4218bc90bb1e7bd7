#include "block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "kept_lines.h"

namespace {

// The original's share a worker decides at once: large, since waking a
// thread for each block costs more than the cache misses of a big one
// (1 MiB ran faster than 256 KiB, 2 MiB little faster still).
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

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
    Decider decider{};           // what decides its lines
    std::size_t number = 0;      // its place in the original: its turn with --unique
    // The worker's answer.
    std::size_t keptLength = 0;  // the kept lines, at the front of `bytes`
    std::size_t lines = 0;
    std::size_t linesKept = 0;
    std::size_t lineBreaks = 0;
    std::size_t invalidLines = 0;
    std::size_t repeats = 0;
    bool lastLineKept = false;  // so its break is owed once a later line turns up
    bool decided = false;       // guarded by the ring's mutex
};

struct BlockRing {
    const Decider& decider;  // as the reads leave it: each block takes it as it is queued
    LineScanner scanner;
    std::vector<Block> blocks;  // block n lives in blocks[n % blocks.size()]
    // Used by the one thread that holds `writing` (the caller before the first block).
    OutputBuffer output;
    bool breakPending = false;  // the last kept line written is owed its CR LF
    std::size_t lines = 0;      // the counts of the blocks written
    std::size_t linesKept = 0;
    std::size_t lineBreaks = 0;
    std::size_t invalidLines = 0;
    std::size_t repeats = 0;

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

void decideBlock(Block& block, const BlockRing& ring, std::vector<LineView, CoreAllocator<LineView>>& blockLines) {
    char* const text = block.bytes.get();
    KeptLines<BlockFront> kept(block.decider, BlockFront{text}, block.number);
    if (block.decider.distinct) {
        // With --unique the block is one batch, one turn of the kept keys.
        blockLines.clear();
        bool lastLineOpen = false;
        forEachLineBatch(text, block.linesBegin, block.linesEnd, ring.scanner, block.endsText,
                         [&](const LineView* lines, std::size_t count, bool lastOpen) {
                             blockLines.insert(blockLines.end(), lines, lines + count);
                             lastLineOpen = lastOpen;
                         });
        kept.write(blockLines.data(), blockLines.size(), lastLineOpen);
    } else {
        forEachLineBatch(text, block.linesBegin, block.linesEnd, ring.scanner, block.endsText,
                         [&](const LineView* lines, std::size_t count, bool lastLineOpen) {
                             kept.write(lines, count, lastLineOpen);
                         });
    }
    block.keptLength = kept.output().length;
    block.lines = kept.linesRead();
    block.linesKept = kept.linesKept();
    block.lineBreaks = kept.lineBreaks();
    block.invalidLines = kept.invalidLines();
    block.repeats = kept.repeats();
    block.lastLineKept = kept.breakPending();
}

bool appendBlock(BlockRing& ring, const Block& block) {
    if (block.lines == 0) return true;
    ring.lines += block.lines;
    ring.linesKept += block.linesKept;
    ring.lineBreaks += block.lineBreaks;
    ring.invalidLines += block.invalidLines;
    ring.repeats += block.repeats;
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
    std::vector<LineView, CoreAllocator<LineView>> blockLines;
    std::unique_lock lock(ring.mutex);
    for (;;) {
        ring.queuedMore.wait(lock, [&ring] { return ring.stop || ring.taken < ring.queued; });
        if (ring.stop) return;
        Block& block = ring.blocks[ring.taken++ % ring.blocks.size()];
        lock.unlock();
        decideBlock(block, ring, blockLines);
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
    block.decider = ring.decider;
    {
        std::lock_guard lock(ring.mutex);
        if (ring.writeFailed) return false;
        block.decided = false;
        block.number = ring.queued++;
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
        if (got < 0) {
            // The lines the earlier reads closed go out, as on one thread.
            const bool queued = queueClosedLines(ring, *block, linesBegin, held).has_value();
            if (!queued || !waitForBlocksWritten(ring, ring.queued)) return FilterOutcome::writeFailed;
            return FilterOutcome::readFailed;
        }
        // A NUL ends the text: what comes before its line is still read.
        const bool text = noteFreshBytes(block->bytes.get() + held, static_cast<std::size_t>(got), traits);
        held += text ? static_cast<std::size_t>(got) : traits.bytesBeforeNulLine;
        const bool atEnd = text && got == 0;
        if (atStart) {
            const OpeningMark mark = openingMark(block->bytes.get(), held, atEnd || !text);
            if (mark == OpeningMark::undecided) continue;
            // The original's byte-order mark goes through as it is; no block is queued yet.
            if (mark == OpeningMark::present) {
                linesBegin = kByteOrderMarkLength;
                if (!ring.output.append(kByteOrderMark, kByteOrderMarkLength)) return FilterOutcome::writeFailed;
            }
            atStart = false;
        }
        if (!text) {
            // The lines before the NUL's go out, as on one thread.
            const bool queued = queueClosedLines(ring, *block, linesBegin, held).has_value();
            if (!queued || !waitForBlocksWritten(ring, ring.queued)) return FilterOutcome::writeFailed;
            return FilterOutcome::notText;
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

}  // namespace

std::optional<FilterReport> filterOnThreads(ReadSome read, const Decider& decider, WriteAll write,
                                            std::size_t chunkSize) {
    const FilterSettings& settings = *decider.settings;
    // A block for each worker, one the caller reads into and one queued, so
    // that a worker done with its block finds the next one waiting.
    BlockRing ring{decider, scannerOf(settings),
                   std::vector<Block>(std::size_t{settings.threads} + 2), OutputBuffer(write)};
    TextTraits traits;
    const Workers workers(ring, settings.threads);
    if (workers.count() == 0) return std::nullopt;
    const std::size_t blockSize = chunkSize > 0 ? std::max(chunkSize, std::size_t{4}) : kBlockSize;
    FilterOutcome outcome = streamBlocks(read, ring, blockSize, traits);
    if (outcome != FilterOutcome::writeFailed && !ring.output.flush()) outcome = FilterOutcome::writeFailed;
    // No worker writes any more: the counts are final.
    traits.lineBreaks = ring.lineBreaks;
    return FilterReport{outcome, traits, ring.lines, ring.linesKept, ring.invalidLines, ring.repeats};
}
