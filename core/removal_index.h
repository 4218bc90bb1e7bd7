#pragma once

// The set of lines to remove, built once so each original line is decided by
// one look-up instead of a scan of the whole removal list.
//
// Design: open addressing over buckets of eight 8-byte slots, one cache line
// each; a line goes to the first free slot from its home bucket on, so a
// bucket with a free slot ends every search that reaches it. A slot holds
// where the line's bytes are, its length (up to 254; 255 for longer) and 8
// hash bits, so the bytes are compared only when length and hash bits agree:
// for other lines, deciding takes one cache line and two word-wide compares.
// The bytes are not copied: 8 bytes a line, at most 9/16 of the slots in
// use, make under 15 bytes a line beside the text itself. A line the slot
// cannot point at (255 bytes or longer, or at an address beyond 47 bits) is
// held in a record of its own instead.
//
// Nearly every look-up of a large list misses the cache, so containsEach runs
// a pipeline: it hashes a line far ahead and prefetches its bucket, looks at
// a nearer line's bucket once it has arrived (settling most absent lines and
// prefetching a candidate's bytes), and compares the nearest line's bytes.
// Many misses are then in flight at once instead of one after another.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "function_ref.h"
#include "line_list.h"
#include "memory.h"

class RemovalIndex {
public:
    // `expectedLines` sizes the table up front; more lines still fit.
    explicit RemovalIndex(std::size_t expectedLines = 0);

    // Adds lines. The bytes are not copied: they must outlive the index.
    // A line of length 0 is the empty line, whatever its bytes pointer.
    // Adding a batch at once lets the index overlap the lines' cache misses.
    void add(const LineView* lines, std::size_t count);
    void add(const char* bytes, std::size_t length);

    // Hands lines to the index, a batch at a time.
    using AddBatch = FunctionRef<void(const LineView* lines, std::size_t count)>;

    // Adds lines on up to `threads` threads at once, the calling thread among
    // them. The lines come in `pieces` pieces, handed out one at a time to
    // whichever thread is free, so a thread that starts late or runs slowly
    // takes fewer: the thread calls linesOfPiece(piece, add), which hands the
    // piece's lines to `add`. The index does not grow meanwhile, so it should
    // be constructed for all of them: lines beyond its room are added in turn
    // at the end. Where a thread cannot be started, the others do its share.
    void addInParallel(std::size_t threads, std::size_t pieces,
                       FunctionRef<void(std::size_t piece, AddBatch add)> linesOfPiece);

    bool contains(const char* bytes, std::size_t length) const;

    // The hash the index files a line under: equal lines have equal hashes.
    // Other tables may spread lines by its bits 8 to 31, which the index
    // uses for nothing.
    std::uint64_t hashOf(const LineView& line) const;

    // inList[k] = contains(lines[k]) ? 1 : 0 for k = 0 .. count-1, with the
    // look-ups overlapped.
    void containsEach(const LineView* lines, std::size_t count, unsigned char* inList) const;

    std::size_t size() const { return size_; }

private:
    // One cache line: eight slots. A slot's top is 0 when it is free; else 8
    // hash bits over the length code (the length, or 255 for 255 bytes and
    // up). Its reference tells where the bytes are: their address, or with
    // kRecord set, the number of a record in records_. The tops lie together
    // so that two words compare a whole bucket.
    struct Bucket {
        std::uint16_t tops[8];
        unsigned char references[8][6];
    };
    static constexpr std::size_t kBucketSlots = 8;

    // A line as a search needs it: its hash, and the top its slot has.
    struct Key {
        std::uint64_t hash;
        std::uint16_t top;
    };

    class ParallelAdder;
    friend class ParallelAdder;

    // `hashMask` is hashMask_, passed in so a loop keeps it in a register.
    // The empty line has a key too, never used: it has no slot.
    static Key keyOf(const LineView& line, std::uint64_t hashMask);
    static Key keyOfHash(std::uint64_t hash, std::size_t length);
    // The line's home bucket: the hash's top 32 bits scaled to the bucket
    // count, so the table need not be a power of 2 in size and one 64-bit
    // product does it. Up to 2^32 buckets (a 256 GiB table) that is the
    // hash's place in [0, 1) times the count; past that the product wraps,
    // and homes crowd into the first 2^32 buckets but stay in the table.
    std::size_t bucketOf(std::uint64_t hash) const { return static_cast<std::size_t>(((hash >> 32) * buckets_) >> 32); }
    std::size_t nextBucket(std::size_t bucket) const { return bucket + 1 == buckets_ ? 0 : bucket + 1; }
    LineView lineAt(const Bucket& bucket, std::size_t slot) const;
    bool holds(const Bucket& bucket, std::size_t slot, const LineView& line) const;
    // The reference for a line, making a record for it if it needs one.
    std::uint64_t referenceFor(const LineView& line);
    struct Candidates;
    static Candidates candidatesIn(const Bucket& bucket, std::uint16_t top);
    bool anyHolds(const Bucket& bucket, const Candidates& candidates, const LineView& line) const;
    // The search from the bucket `at` on.
    bool findFrom(std::size_t at, const Key& key, const LineView& line) const;
    // Places a line unless it is there already; false for a duplicate. A
    // `reference` of 0 is made when the line is placed, so a duplicate makes
    // no record.
    bool insert(const Key& key, const LineView& line, std::uint64_t reference);
    // The same, searching no further than the bucket before `stop`: false
    // and `ranOut` set when the line would have gone there or beyond, the
    // table's end included.
    bool insertBefore(const Key& key, const LineView& line, std::uint64_t reference, std::size_t stop, bool& ranOut);
    void addOne(const Key& key, const LineView& line);
    void allocate(std::size_t buckets);
    void grow(std::size_t lines);

    TableBytes storage_;
    Bucket* table_ = nullptr;  // storage_'s start
    std::size_t buckets_ = 0;
    std::size_t size_ = 0;
    bool hasEmptyLine_ = false;  // the empty line has no slot
    std::vector<LineView, CoreAllocator<LineView>> records_;
    std::uint64_t hashMask_;  // all ones but under a test's weak hash
};

// For tests: indexes constructed after this call keep only the hash bits in
// `mask` (all ones, the default, keeps the real hash), so that lines share a
// bucket and a long line's hash bits on purpose: 0 sends every line to one
// bucket. Not for concurrent use; the product never calls it.
void setRemovalIndexHashMaskForTests(std::uint64_t mask);

// Calls onDecided(k, inRemovalList) for k = 0 .. count-1, in order. Lines are
// decided a block at a time, so the look-ups overlap.
template <typename OnDecided>
void decideLines(const RemovalIndex& index, const LineView* lines, std::size_t count,
                 OnDecided&& onDecided) {
    constexpr std::size_t kBlock = 1024;
    unsigned char inList[kBlock];
    for (std::size_t base = 0; base < count; base += kBlock) {
        const std::size_t block = count - base < kBlock ? count - base : kBlock;
        index.containsEach(lines + base, block, inList);
        for (std::size_t k = 0; k < block; ++k) onDecided(base + k, inList[k] != 0);
    }
}
