#pragma once

// The set of lines to remove, built once so each original line is decided by
// one look-up instead of a scan of the whole removal list.
//
// Design: open addressing over buckets of four 16-byte slots, one cache line
// each; a line goes to the first free slot from its home bucket on, so a
// bucket with a free slot ends every search that reaches it. Most lists hold
// short lines (numbers, codes, names), so a line of up to 15 bytes lives in
// its slot itself, packed with its length: deciding it takes one cache line
// and a compare of every slot in it at once, without branches that guess. A
// longer line's slot holds its address and a word packing its length with
// hash bits, so its bytes are read only when length and hash bits agree.
//
// Nearly every look-up of a large list misses the cache, so containsEach runs
// a pipeline: it hashes a line far ahead and prefetches its bucket, decides a
// nearer line whose bucket has arrived (for a long line, prefetching the bytes
// of the candidate), and finishes the nearest. Many misses are then in flight
// at once instead of one after another.

#include <cstddef>
#include <cstdint>

#include "function_ref.h"
#include "line_list.h"
#include "memory.h"

class RemovalIndex {
public:
    // `expectedLines` sizes the table up front; more lines still fit.
    explicit RemovalIndex(std::size_t expectedLines = 0);

    // Adds lines. The bytes are not copied: they must outlive the index.
    // An absent line (bytes == nullptr, length 0) stands for the empty line.
    // Adding a batch at once lets the index overlap the lines' cache misses.
    void add(const LineView* lines, std::size_t count);
    void add(const char* bytes, std::size_t length);

    // Hands lines to the index, a batch at a time.
    using AddBatch = FunctionRef<void(const LineView* lines, std::size_t count)>;

    // Adds lines on `parts` threads at once, the calling thread among them:
    // each calls linesOfPart(part, add) for a part of its own and hands its
    // lines to `add`. The index must have been constructed for all of them
    // (`expectedLines` at least their count): it does not grow meanwhile.
    // Where a thread cannot be started, the caller does that part itself.
    void addInParallel(std::size_t parts, FunctionRef<void(std::size_t part, AddBatch add)> linesOfPart);

    bool contains(const char* bytes, std::size_t length) const;

    // inList[k] = contains(lines[k]) ? 1 : 0 for k = 0 .. count-1, with the
    // look-ups overlapped.
    void containsEach(const LineView* lines, std::size_t count, unsigned char* inList) const;

    std::size_t size() const { return size_; }

private:
    struct Slot {
        std::uint64_t first;   // a short line's first 8 bytes; a long line's address
        std::uint64_t second;  // a short line's other bytes and its length; a long line's
                               // length and hash bits; 0 in a free slot
    };
    // A line as its slot would hold it, with the hash that places it.
    struct Key {
        Slot slot;
        std::uint64_t hash;
        bool isShort;
    };

    static constexpr std::size_t kBucketSlots = 4;

    class ParallelAdder;
    friend class ParallelAdder;

    // `hashMask` is hashMask_, passed in so a loop keeps it in a register.
    static Key keyOf(const LineView& line, std::uint64_t hashMask);
    static Key longKeyOf(const LineView& line, std::uint64_t hashMask);
    std::uint64_t hashOf(const Slot& slot) const;
    // The first slot of the line's home bucket: the hash's top 32 bits scaled
    // to the bucket count, so the table need not be a power of 2 in size and
    // one 64-bit product does it. Up to 2^32 buckets (a 256 GiB table) that
    // is the hash's place in [0, 1) times the count; past that the product
    // wraps, and homes crowd into the first 2^32 buckets but stay in the table.
    std::size_t bucketOf(std::uint64_t hash) const {
        return static_cast<std::size_t>(((hash >> 32) * buckets_) >> 32) * kBucketSlots;
    }
    std::size_t nextBucket(std::size_t first) const {
        return first + kBucketSlots == buckets_ * kBucketSlots ? 0 : first + kBucketSlots;
    }
    bool find(const Key& key, const LineView& line) const;
    // Places a line unless it is there already; false for a duplicate.
    bool insert(const Key& key, const LineView& line);
    // The same, searching no further than the slot `stop`: false and
    // `ranOut` set when the line would have gone there or beyond.
    bool insertBefore(const Key& key, const LineView& line, std::size_t stop, bool& ranOut);
    void allocate(std::size_t buckets);
    void grow(std::size_t lines);

    OwnedBytes storage_;
    Slot* slots_ = nullptr;  // in storage_, aligned to the cache line
    std::size_t buckets_ = 0;
    std::size_t size_ = 0;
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
