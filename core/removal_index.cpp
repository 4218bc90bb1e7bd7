#include "removal_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "bytes.h"
#include "prefetch.h"

namespace {

constexpr std::uint64_t kOdd0 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kOdd1 = 0xD6E8FEB86659FD93ull;
constexpr std::uint64_t kOdd2 = 0xA0761D6478BD642Full;

// Lines between the stages of the look-up pipeline: enough to cover a miss
// with the work on the lines in between. kRing holds the lines in flight.
constexpr std::size_t kDistance = 16;
constexpr std::size_t kRing = 64;
static_assert(kRing > 2 * kDistance && (kRing & (kRing - 1)) == 0);

// Two words into one: `a` spread upward by a product, `b` laid over it, the
// top half folded onto the bottom and the whole spread upward again, so the
// top bits, which pick the bucket, depend on every bit of both. Products of
// 64 bits only: ISO C++ has no 128-bit integer, and summing a 128-bit product
// from 32-bit ones made a whole run of sievra 8% slower.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = a * kOdd1 ^ b;
    x ^= x >> 32;
    return x * kOdd2;
}

// The last up to 16 bytes of a line as two words, by overlapping loads that
// together cover every byte.
struct Tail {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

inline Tail tailOf(const char* bytes, std::size_t left) {
    Tail tail;
    if (left >= 8) {
        tail.a = load64(bytes);
        tail.b = load64(bytes + left - 8);
    } else if (left >= 4) {
        tail.a = load32(bytes);
        tail.b = load32(bytes + left - 4);
    } else if (left > 0) {
        const auto* u = reinterpret_cast<const unsigned char*>(bytes);
        tail.a = std::uint64_t{u[0]} << 16 | std::uint64_t{u[left / 2]} << 8 | u[left - 1];
    }
    return tail;
}

// The top bits down onto the low ones, which tag the line in its slot.
inline std::uint64_t finish(std::uint64_t hash) { return hash ^ hash >> 32; }

// A fast hash for lines: whole 8-byte words, then the tail. Most lines are
// short, and those take one fold of their words and length, inline.
std::uint64_t hashLongBytes(const char* bytes, std::size_t length) {
    std::uint64_t state = fold(length ^ kOdd0, kOdd1);
    std::size_t left = length;
    while (left > 16) {
        state = fold(load64(bytes) ^ kOdd1 ^ state, load64(bytes + 8) ^ kOdd2);
        bytes += 16;
        left -= 16;
    }
    const Tail tail = tailOf(bytes, left);
    return finish(fold(tail.a ^ kOdd2 ^ state, tail.b ^ kOdd0 ^ length) ^ state);
}

inline std::uint64_t hashBytes(const char* bytes, std::size_t length) {
    if (length > 32) return hashLongBytes(bytes, length);
    if (length > 16) {
        // Two words from each end, overlapping where the line is shorter
        // than 32 bytes: every byte counts, in two folds and no loop.
        const std::uint64_t head = fold(load64(bytes) ^ kOdd1 ^ length, load64(bytes + 8) ^ kOdd2);
        return finish(fold(load64(bytes + length - 16) ^ kOdd2 ^ head, load64(bytes + length - 8) ^ kOdd0) ^ head);
    }
    const Tail tail = tailOf(bytes, length);
    return finish(fold(tail.a ^ kOdd2 ^ length, tail.b ^ kOdd0));
}

constexpr std::size_t kCacheLine = 64;

// A slot's top: 8 hash bits over the length code. The hash's low bits: its
// top bits pick the bucket, so they say little within one.
constexpr std::size_t kLongLength = 255;  // this length and up: a record
// A reference: an address below 2^47, or this bit and a record's number.
constexpr std::uint64_t kRecord = std::uint64_t{1} << 47;
constexpr std::size_t kReferenceBytes = 6;

// Whether a slot cannot point at the line itself.
bool needsRecord(const LineView& line) {
    return line.length >= kLongLength || static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(line.bytes)) >= kRecord;
}

// A reference keeps the low six bytes of its number, least significant
// first: on little-endian machines, one copy.
inline std::uint64_t loadReference(const unsigned char* at) {
    std::uint64_t reference = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&reference, at, kReferenceBytes);
    } else {
        for (std::size_t k = 0; k < kReferenceBytes; ++k) reference |= std::uint64_t{at[k]} << (8 * k);
    }
    return reference;
}

inline void storeReference(unsigned char* at, std::uint64_t reference) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &reference, kReferenceBytes);
    } else {
        for (std::size_t k = 0; k < kReferenceBytes; ++k) at[k] = static_cast<unsigned char>(reference >> (8 * k));
    }
}

// Bit 15 of each 16-bit lane of `word` that is 0, exactly: no carry
// crosses from one lane into the next.
std::uint64_t zeroLanes(std::uint64_t word) {
    constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
    return ~(((word & kLow15) + kLow15) | word | kLow15);
}

constexpr std::uint64_t everyLane(std::uint16_t value) { return 0x0001000100010001ull * value; }

// Four tops as one word, and the slot that a lane's bit 15 (the lowest set
// bit of `lanes`) stands for, `first` being the word's first slot.
std::uint64_t loadTops(const std::uint16_t* tops) {
    std::uint64_t word;
    std::memcpy(&word, tops, sizeof word);
    return word;
}

std::size_t slotOfLowestLane(std::size_t first, std::uint64_t lanes) {
    const auto lane = static_cast<std::size_t>(std::countr_zero(lanes)) / 16;
    return first + (std::endian::native == std::endian::little ? lane : 3 - lane);
}

// At most 9/16 of the slots in use: with eight to a bucket, few buckets fill
// up, so most searches end in their home bucket. (5/8 saves a byte a line
// and costs a tenth more time on a list of short lines.)
std::size_t bucketsFor(std::size_t lines) { return lines * 2 / 9 + 1; }
bool overFull(std::size_t lines, std::size_t buckets) { return lines * 2 > buckets * 9; }

std::uint64_t hashMaskForNewIndexes = ~std::uint64_t{0};

// A search that nothing stops but a free slot.
constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);

}  // namespace

void setRemovalIndexHashMaskForTests(std::uint64_t mask) { hashMaskForNewIndexes = mask; }

RemovalIndex::RemovalIndex(std::size_t expectedLines) : hashMask_(hashMaskForNewIndexes) {
    static_assert(sizeof(Bucket) == kCacheLine);
    allocate(bucketsFor(expectedLines));
}

void RemovalIndex::allocate(std::size_t buckets) {
    storage_ = allocateTableBytes(buckets * sizeof(Bucket));
    table_ = reinterpret_cast<Bucket*>(storage_.start);
    buckets_ = buckets;
    size_ = hasEmptyLine_ ? 1 : 0;
}

inline RemovalIndex::Key RemovalIndex::keyOfHash(std::uint64_t hash, std::size_t length) {
    const std::size_t code = length < kLongLength ? length : kLongLength;
    return Key{hash, static_cast<std::uint16_t>((hash & 0xFF) << 8 | code)};
}

inline RemovalIndex::Key RemovalIndex::keyOf(const LineView& line, std::uint64_t hashMask) {
    return keyOfHash(hashBytes(line.bytes, line.length) & hashMask, line.length);
}

std::uint64_t RemovalIndex::hashOf(const LineView& line) const { return hashBytes(line.bytes, line.length) & hashMask_; }

inline LineView RemovalIndex::lineAt(const Bucket& bucket, std::size_t slot) const {
    const std::uint64_t reference = loadReference(bucket.references[slot]);
    if (reference & kRecord) return records_[static_cast<std::size_t>(reference & ~kRecord)];
    return LineView{reinterpret_cast<const char*>(static_cast<std::uintptr_t>(reference)),
                    static_cast<std::size_t>(bucket.tops[slot] & 0xFF)};
}

// Whether the slot holds the line, given that their tops agree.
inline bool RemovalIndex::holds(const Bucket& bucket, std::size_t slot, const LineView& line) const {
    const LineView held = lineAt(bucket, slot);
    return held.length == line.length && sameBytes(held.bytes, line.bytes, line.length);
}

inline std::uint64_t RemovalIndex::referenceFor(const LineView& line) {
    if (!needsRecord(line)) return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(line.bytes));
    records_.push_back(line);
    return kRecord | (records_.size() - 1);
}

// The slots of a bucket whose tops are a key's, and whether one is free.
struct RemovalIndex::Candidates {
    std::uint64_t lanes[2];  // bit 15 of a lane for each candidate, slots 0-3 and 4-7
    bool open;
};

inline RemovalIndex::Candidates RemovalIndex::candidatesIn(const Bucket& bucket, std::uint16_t top) {
    const std::uint64_t pattern = everyLane(top);
    const std::uint64_t low = loadTops(bucket.tops);
    const std::uint64_t high = loadTops(bucket.tops + 4);
    // Slots are taken in order and never freed, so the last is free if any is.
    return Candidates{{zeroLanes(low ^ pattern), zeroLanes(high ^ pattern)}, bucket.tops[kBucketSlots - 1] == 0};
}

inline bool RemovalIndex::anyHolds(const Bucket& bucket, const Candidates& candidates, const LineView& line) const {
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::uint64_t lanes = candidates.lanes[half]; lanes; lanes &= lanes - 1) {
            if (holds(bucket, slotOfLowestLane(4 * half, lanes), line)) return true;
        }
    }
    return false;
}

// A bucket with a free slot ends every search that reaches it: lines take
// the first free slot from their home bucket on, and none is ever removed.
inline bool RemovalIndex::findFrom(std::size_t at, const Key& key, const LineView& line) const {
    for (;; at = nextBucket(at)) {
        const Candidates candidates = candidatesIn(table_[at], key.top);
        if (anyHolds(table_[at], candidates, line)) return true;
        if (candidates.open) return false;
    }
}

bool RemovalIndex::contains(const char* bytes, std::size_t length) const {
    if (length == 0) return hasEmptyLine_;
    const LineView line{bytes, length};
    const Key key = keyOf(line, hashMask_);
    return findFrom(bucketOf(key.hash), key, line);
}

void RemovalIndex::containsEach(const LineView* lines, std::size_t count, unsigned char* inList) const {
    const std::uint64_t hashMask = hashMask_;
    // Per line in flight: its key and home bucket, and whether the middle
    // stage settled it.
    struct InFlight {
        Key key;
        bool settled;
        std::size_t home;
    };
    InFlight ring[kRing];
    for (std::size_t i = 0; i < count + 2 * kDistance; ++i) {
        if (i < count) {
            InFlight& next = ring[i % kRing];
            next.settled = lines[i].length == 0;
            if (next.settled) {
                inList[i] = hasEmptyLine_;
            } else {
                next.key = keyOf(lines[i], hashMask);
                next.home = bucketOf(next.key.hash);
                prefetch<PrefetchFor::read>(table_ + next.home);
            }
        }
        if (i >= kDistance && i - kDistance < count) {
            const std::size_t j = i - kDistance;
            InFlight& line = ring[j % kRing];
            if (!line.settled) {
                // The home bucket has arrived: with no slot of the line's top
                // and a free one, the line is absent; else fetch the bytes of
                // the first candidate.
                const Bucket& bucket = table_[line.home];
                const Candidates candidates = candidatesIn(bucket, line.key.top);
                const std::uint64_t low = candidates.lanes[0];
                const std::uint64_t high = candidates.lanes[1];
                if (low | high) {
                    prefetch<PrefetchFor::read>(lineAt(bucket, low ? slotOfLowestLane(0, low) : slotOfLowestLane(4, high)).bytes);
                } else if (candidates.open) {
                    line.settled = true;
                    inList[j] = 0;
                }
                // A full bucket sends the search on to the next one.
                if (!candidates.open) prefetch<PrefetchFor::read>(table_ + nextBucket(line.home));
            }
        }
        if (i >= 2 * kDistance) {
            const std::size_t k = i - 2 * kDistance;
            const InFlight& line = ring[k % kRing];
            if (!line.settled) inList[k] = findFrom(line.home, line.key, lines[k]);
        }
    }
}

inline void RemovalIndex::addOne(const Key& key, const LineView& line) {
    if (line.length > 0) {
        insert(key, line, 0);
    } else if (!hasEmptyLine_) {
        hasEmptyLine_ = true;
        ++size_;
    }
}

void RemovalIndex::add(const LineView* lines, std::size_t count) {
    if (overFull(size_ + count, buckets_)) grow(size_ + count);
    const std::uint64_t hashMask = hashMask_;
    Key ring[kRing];
    for (std::size_t i = 0; i < count + kDistance; ++i) {
        if (i < count) {
            const Key& key = ring[i % kRing] = keyOf(lines[i], hashMask);
            prefetch<PrefetchFor::write>(table_ + bucketOf(key.hash));
        }
        if (i >= kDistance) addOne(ring[(i - kDistance) % kRing], lines[i - kDistance]);
    }
}

void RemovalIndex::add(const char* bytes, std::size_t length) {
    if (overFull(size_ + 1, buckets_)) grow(size_ + 1);
    const LineView line{bytes, length};
    addOne(keyOf(line, hashMask_), line);
}

bool RemovalIndex::insert(const Key& key, const LineView& line, std::uint64_t reference) {
    bool ranOut = false;
    const bool added = insertBefore(key, line, reference, kNoStop, ranOut);
    if (added) ++size_;
    return added;
}

// Slot by slot, unlike find: the store's address then comes from the branch
// predicted rather than from the slots' bytes, so the next lines' loads need
// not wait for this line's miss.
bool RemovalIndex::insertBefore(const Key& key, const LineView& line, std::uint64_t reference, std::size_t stop,
                                bool& ranOut) {
    for (std::size_t at = bucketOf(key.hash);;) {
        Bucket& bucket = table_[at];
        for (std::size_t slot = 0; slot < kBucketSlots; ++slot) {
            const std::uint16_t top = bucket.tops[slot];
            if (top == 0) {
                storeReference(bucket.references[slot], reference != 0 ? reference : referenceFor(line));
                bucket.tops[slot] = key.top;
                return true;
            }
            if (top == key.top && holds(bucket, slot, line)) return false;  // a duplicate changes nothing
        }
        // The search wraps around the table's end only when nothing stops it there.
        if (++at == stop) {
            ranOut = true;
            return false;
        }
        if (at == buckets_) at = 0;
    }
}

// Makes room for `lines` lines, at least doubling so adding line by line
// stays linear. Slots move with their references; records stay put.
void RemovalIndex::grow(std::size_t lines) {
    const TableBytes oldStorage = std::move(storage_);
    const Bucket* const oldTable = table_;
    const std::size_t oldBuckets = buckets_;
    allocate(std::max(bucketsFor(lines), 2 * buckets_));
    for (std::size_t at = 0; at < oldBuckets; ++at) {
        for (std::size_t slot = 0; slot < kBucketSlots; ++slot) {
            if (oldTable[at].tops[slot] == 0) continue;
            const LineView line = lineAt(oldTable[at], slot);
            insert(keyOf(line, hashMask_), line, loadReference(oldTable[at].references[slot]));
        }
    }
}

// Adding on several threads. The table is cut into regions of whole buckets,
// each with a lock. A thread gathers its lines by the region of their home
// bucket and places a region's gathering under that region's lock, so threads
// seldom wait for each other and never touch a slot at the same time. A line
// whose search would run past its region's end (the table's end included) is
// set aside and placed once every thread is done, by the search of a single
// thread. Every line then sits where adding the lines one by one, in some
// order, could have put it, which is all a look-up relies on. (Taking slots
// by atomic compare-and-swap instead was slower: each such instruction waits
// for its cache miss, so the misses no longer overlap.)
class RemovalIndex::ParallelAdder {
public:
    ParallelAdder(RemovalIndex& index, std::size_t threads, std::size_t pieces,
                  FunctionRef<void(std::size_t, AddBatch)> linesOfPiece)
        : index_(index), threads_(threads), pieces_(pieces), linesOfPiece_(linesOfPiece) {
        // Regions of a power of 2 buckets, so a shift finds a line's region.
        const std::size_t buckets = index.buckets_;
        const std::size_t wanted = std::max<std::size_t>(1, std::min(buckets / kLeastRegionBuckets, kRegionsPerPart * threads));
        while ((std::size_t{1} << (regionShift_ + 1)) * wanted <= buckets) ++regionShift_;
        regions_ = ((buckets - 1) >> regionShift_) + 1;
        locks_ = std::vector<std::mutex, CoreAllocator<std::mutex>>(regions_);
        setAside_.resize(threads);
        added_.resize(threads);
    }

    // One thread's share: the lines of the pieces it takes, gathered by region.
    void addPieces(std::size_t thread) {
        const std::uint64_t hashMask = index_.hashMask_;
        std::vector<Pending, CoreAllocator<Pending>> gathered(regions_ * kGathered);
        std::vector<std::size_t, CoreAllocator<std::size_t>> counts(regions_);
        std::size_t added = 0;
        auto& setAside = setAside_[thread];
        const auto place = [&](std::size_t region) {
            const Pending* const first = gathered.data() + region * kGathered;
            const std::size_t count = counts[region];
            const std::size_t stop = std::min(index_.buckets_, (region + 1) << regionShift_);
            const std::lock_guard<std::mutex> hold(locks_[region]);
            // The buckets a few lines ahead are asked for while a line is placed.
            for (std::size_t k = 0; k < count + kDistance; ++k) {
                if (k < count) prefetch<PrefetchFor::write>(index_.table_ + index_.bucketOf(first[k].key.hash));
                if (k < kDistance) continue;
                const Pending& pending = first[k - kDistance];
                bool ranOut = false;
                if (index_.insertBefore(pending.key, pending.line, 0, stop, ranOut)) ++added;
                if (ranOut) setAside.push_back(pending);
            }
            counts[region] = 0;
        };
        const auto gather = [&](const LineView* lines, std::size_t count) {
            for (std::size_t k = 0; k < count; ++k) {
                const LineView& line = lines[k];
                const Key key = keyOf(line, hashMask);
                // The empty line and lines that need a record change more
                // than a slot: they wait for the single thread at the end.
                if (line.length == 0 || needsRecord(line)) {
                    setAside.push_back(Pending{key, line});
                    continue;
                }
                const std::size_t region = index_.bucketOf(key.hash) >> regionShift_;
                gathered[region * kGathered + counts[region]] = Pending{key, line};
                if (++counts[region] == kGathered) place(region);
            }
        };
        for (std::size_t piece; (piece = nextPiece_.fetch_add(1)) < pieces_;) linesOfPiece_(piece, gather);
        for (std::size_t region = 0; region < regions_; ++region) {
            if (counts[region] > 0) place(region);
        }
        added_[thread] = added;
    }

    // After every thread is done: the count, and the lines set aside.
    void finish() {
        std::size_t setAside = 0;
        for (std::size_t thread = 0; thread < threads_; ++thread) {
            index_.size_ += added_[thread];
            setAside += setAside_[thread].size();
        }
        // Only an index sized for fewer lines than it was given fills up;
        // growing then keeps the search below from going round for ever.
        if (overFull(index_.size_ + setAside, index_.buckets_)) index_.grow(index_.size_ + setAside);
        for (const auto& lines : setAside_) {
            for (const Pending& pending : lines) index_.addOne(pending.key, pending.line);
        }
    }

private:
    struct Pending {
        Key key;
        LineView line;
    };
    // Lines gathered per region before they are placed under its lock: enough
    // that locking costs little per line and the batch's misses overlap.
    static constexpr std::size_t kGathered = 1024;
    // Regions enough that two threads seldom want the same one, and not so
    // small that many searches run past their end.
    static constexpr std::size_t kRegionsPerPart = 8;
    static constexpr std::size_t kLeastRegionBuckets = 1024;

    RemovalIndex& index_;
    std::size_t threads_;
    std::size_t pieces_;
    FunctionRef<void(std::size_t, AddBatch)> linesOfPiece_;
    std::atomic<std::size_t> nextPiece_{0};
    std::size_t regions_ = 1;
    unsigned regionShift_ = 0;  // a region holds 2^regionShift_ buckets; the last one may hold fewer
    std::vector<std::mutex, CoreAllocator<std::mutex>> locks_;
    std::vector<std::vector<Pending, CoreAllocator<Pending>>> setAside_;  // per thread
    std::vector<std::size_t> added_;                                       // per thread
};

void RemovalIndex::addInParallel(std::size_t threads, std::size_t pieces,
                                 FunctionRef<void(std::size_t, AddBatch)> linesOfPiece) {
    if (threads <= 1 || pieces <= 1) {
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            linesOfPiece(piece, [this](const LineView* lines, std::size_t count) { add(lines, count); });
        }
        return;
    }
    ParallelAdder adder(*this, threads, pieces, linesOfPiece);
    std::vector<std::thread> started;
    for (std::size_t thread = 1; thread < threads; ++thread) {
        try {
            started.emplace_back([&adder, thread] { adder.addPieces(thread); });
        } catch (const std::system_error&) {
            break;  // the threads that run take the pieces left
        }
    }
    adder.addPieces(0);
    for (std::thread& thread : started) thread.join();
    adder.finish();
}
