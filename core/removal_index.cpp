#include "removal_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kOdd0 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kOdd1 = 0xD6E8FEB86659FD93ull;
constexpr std::uint64_t kOdd2 = 0xA0761D6478BD642Full;

// The longest line a slot holds itself: 8 bytes in the first word, 7 in the
// second beside a byte for the length.
constexpr std::size_t kLongestShortLine = 15;
// A long line's second word: this marker in the top byte (a short line's top
// byte is its length + 1, at most 16), 40 bits of length, and 16 low hash
// bits (the high ones pick the bucket, so they say little there).
constexpr std::uint64_t kLongMarker = std::uint64_t{0xFF} << 56;
constexpr unsigned kLongTagBits = 16;
constexpr std::uint64_t kLongLengthMask = (std::uint64_t{1} << 40) - 1;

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
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = a * kOdd1 ^ b;
    x ^= x >> 32;
    return x * kOdd2;
}

// Asks for the cache line at `address` ahead of its use. Only a hint: where
// the compiler offers no prefetch, the same results come, later.
#ifdef __has_builtin
#if __has_builtin(__builtin_prefetch)
#define KS_HAS_PREFETCH 1
#endif
#endif

enum class Use { read, write };

template <Use use>
inline void prefetch(const void* address) {
#ifdef KS_HAS_PREFETCH
    __builtin_prefetch(address, use == Use::write ? 1 : 0);
#else
    static_cast<void>(address);
#endif
}

// Loads as little-endian numbers, so a short line packs the same everywhere.
template <typename Word>
std::uint64_t loadLittle(const char* at) {
    Word value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        Word swapped = 0;
        for (std::size_t k = 0; k < sizeof value; ++k) swapped = static_cast<Word>(swapped << 8 | (value >> (8 * k) & 0xFF));
        value = swapped;
    }
    return value;
}

std::uint64_t load64(const char* at) { return loadLittle<std::uint64_t>(at); }
std::uint64_t load32(const char* at) { return loadLittle<std::uint32_t>(at); }

// A fast hash for lines: whole 8-byte words, and for the tail two
// overlapping loads that together cover every byte.
std::uint64_t hashBytes(const char* bytes, std::size_t length) {
    std::uint64_t state = fold(length ^ kOdd0, kOdd1);
    std::size_t left = length;
    while (left > 16) {
        state = fold(load64(bytes) ^ kOdd1 ^ state, load64(bytes + 8) ^ kOdd2);
        bytes += 16;
        left -= 16;
    }
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (left >= 8) {
        a = load64(bytes);
        b = load64(bytes + left - 8);
    } else if (left >= 4) {
        a = load32(bytes);
        b = load32(bytes + left - 4);
    } else if (left > 0) {
        const auto* u = reinterpret_cast<const unsigned char*>(bytes);
        a = std::uint64_t{u[0]} << 16 | std::uint64_t{u[left / 2]} << 8 | u[left - 1];
    }
    const std::uint64_t hash = fold(a ^ kOdd2 ^ state, b ^ kOdd0 ^ length) ^ state;
    // The top bits down onto the low ones, which tag the line in its slot.
    return hash ^ hash >> 32;
}

// Only the top bits of a short line's hash are used, for its bucket, so the
// fold's step that brings them down is left out.
std::uint64_t hashShort(std::uint64_t first, std::uint64_t second) {
    return (first * kOdd1 ^ second) * kOdd2;
}

constexpr std::size_t kCacheLine = 64;

// Twice the slots the lines need: with at most half of them in use and four
// to a bucket, few buckets fill up, so most searches end in their home bucket.
std::size_t bucketsFor(std::size_t lines) { return lines / 2 + 1; }

bool isLong(std::uint64_t second) { return (second & kLongMarker) == kLongMarker; }

std::size_t longLength(std::uint64_t second) { return static_cast<std::size_t>(second >> kLongTagBits & kLongLengthMask); }

const char* addressOf(std::uint64_t first) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(first)); }

bool sameBytes(const char* a, const char* b, std::size_t length) { return std::memcmp(a, b, length) == 0; }

std::uint64_t hashMaskForNewIndexes = ~std::uint64_t{0};

}  // namespace

void setRemovalIndexHashMaskForTests(std::uint64_t mask) { hashMaskForNewIndexes = mask; }

RemovalIndex::RemovalIndex(std::size_t expectedLines) : hashMask_(hashMaskForNewIndexes) {
    allocate(bucketsFor(expectedLines));
}

void RemovalIndex::allocate(std::size_t buckets) {
    const std::size_t bytes = buckets * kBucketSlots * sizeof(Slot);
    storage_ = allocateOwnedZeroedBytes(bytes + kCacheLine - 1);
    const auto start = reinterpret_cast<std::uintptr_t>(storage_.get());
    char* aligned = storage_.get() + ((kCacheLine - start % kCacheLine) % kCacheLine);
    slots_ = reinterpret_cast<Slot*>(aligned);
    buckets_ = buckets;
    size_ = 0;
}

RemovalIndex::Key RemovalIndex::longKeyOf(const LineView& line, std::uint64_t hashMask) {
    const std::uint64_t hash = hashBytes(line.bytes, line.length) & hashMask;
    const std::uint64_t second = kLongMarker |
                                 (static_cast<std::uint64_t>(line.length) & kLongLengthMask) << kLongTagBits |
                                 (hash & ((1u << kLongTagBits) - 1));
    return Key{{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(line.bytes)), second}, hash, false};
}

inline RemovalIndex::Key RemovalIndex::keyOf(const LineView& line, std::uint64_t hashMask) {
    const char* bytes = line.bytes;
    const std::size_t length = line.length;
    if (length > kLongestShortLine) return longKeyOf(line, hashMask);
    // The bytes packed in order from the lowest, zero beyond the line, and
    // the length + 1 in the top byte: equal words mean equal lines.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    if (length >= 8) {
        first = load64(bytes);
        // The last 8 bytes, less those already in `first`.
        if (length > 8) second = load64(bytes + length - 8) >> (8 * (16 - length));
    } else if (length >= 4) {
        first = load32(bytes) | load32(bytes + length - 4) << (8 * (length - 4));
    } else if (length > 0) {
        const auto* u = reinterpret_cast<const unsigned char*>(bytes);
        first = std::uint64_t{u[0]} | std::uint64_t{u[length / 2]} << (8 * (length / 2)) |
                std::uint64_t{u[length - 1]} << (8 * (length - 1));
    }
    second |= static_cast<std::uint64_t>(length + 1) << 56;
    return Key{{first, second}, hashShort(first, second) & hashMask, true};
}

std::uint64_t RemovalIndex::hashOf(const Slot& slot) const {
    if (!isLong(slot.second)) return hashShort(slot.first, slot.second) & hashMask_;
    return hashBytes(addressOf(slot.first), longLength(slot.second)) & hashMask_;
}

// A bucket with a free slot ends every search that reaches it: lines take
// the first free slot from their home bucket on, and none is ever removed.
inline bool RemovalIndex::find(const Key& key, const LineView& line) const {
    for (std::size_t first = bucketOf(key.hash);; first = nextBucket(first)) {
        const Slot* slots = slots_ + first;
        if (key.isShort) {
            // Every slot of the bucket at once: no branch guesses which one answers.
            bool found = false;
            bool open = false;
            for (std::size_t k = 0; k < kBucketSlots; ++k) {
                found |= (slots[k].first == key.slot.first) & (slots[k].second == key.slot.second);
                open |= slots[k].second == 0;
            }
            if (found | open) return found;
        } else {
            for (std::size_t k = 0; k < kBucketSlots; ++k) {
                if (slots[k].second == 0) return false;
                if (slots[k].second == key.slot.second && sameBytes(addressOf(slots[k].first), line.bytes, line.length)) {
                    return true;
                }
            }
        }
    }
}

bool RemovalIndex::contains(const char* bytes, std::size_t length) const {
    const LineView line{bytes, length};
    return find(keyOf(line, hashMask_), line);
}

void RemovalIndex::containsEach(const LineView* lines, std::size_t count, unsigned char* inList) const {
    const std::uint64_t hashMask = hashMask_;
    Key ring[kRing];
    for (std::size_t i = 0; i < count + 2 * kDistance; ++i) {
        if (i < count) {
            const Key& key = ring[i % kRing] = keyOf(lines[i], hashMask);
            prefetch<Use::read>(slots_ + bucketOf(key.hash));
        }
        if (i >= kDistance && i - kDistance < count) {
            const std::size_t j = i - kDistance;
            const Key& key = ring[j % kRing];
            if (key.isShort) {
                inList[j] = find(key, lines[j]);
            } else {
                // The first slot of the home bucket that may hold the line:
                // fetch its bytes for the last stage.
                const Slot* slots = slots_ + bucketOf(key.hash);
                for (std::size_t k = 0; k < kBucketSlots; ++k) {
                    if (slots[k].second == key.slot.second) {
                        prefetch<Use::read>(addressOf(slots[k].first));
                        break;
                    }
                }
            }
        }
        if (i >= 2 * kDistance) {
            const std::size_t k = i - 2 * kDistance;
            const Key& key = ring[k % kRing];
            if (!key.isShort) inList[k] = find(key, lines[k]);
        }
    }
}

void RemovalIndex::add(const LineView* lines, std::size_t count) {
    if ((size_ + count) * 2 > buckets_ * kBucketSlots) grow(size_ + count);
    const std::uint64_t hashMask = hashMask_;
    Key ring[kRing];
    for (std::size_t i = 0; i < count + kDistance; ++i) {
        if (i < count) {
            const Key& key = ring[i % kRing] = keyOf(lines[i], hashMask);
            prefetch<Use::write>(slots_ + bucketOf(key.hash));
        }
        if (i >= kDistance) {
            const std::size_t k = i - kDistance;
            insert(ring[k % kRing], lines[k]);
        }
    }
}

void RemovalIndex::add(const char* bytes, std::size_t length) {
    if ((size_ + 1) * 2 > buckets_ * kBucketSlots) grow(size_ + 1);
    const LineView line{bytes, length};
    insert(keyOf(line, hashMask_), line);
}

// Slot by slot, unlike find: the store's address then comes from the branch
// predicted rather than from the slots' bytes, so the next lines' loads need
// not wait for this line's miss.
bool RemovalIndex::insert(const Key& key, const LineView& line) {
    bool ranOut = false;
    const bool added = insertBefore(key, line, buckets_ * kBucketSlots, ranOut);
    if (added) ++size_;
    return added;
}

bool RemovalIndex::insertBefore(const Key& key, const LineView& line, std::size_t stop, bool& ranOut) {
    // `stop` past the table's end never stops the search: it wraps around.
    for (std::size_t first = bucketOf(key.hash);; first = nextBucket(first)) {
        if (first == stop) {
            ranOut = true;
            return false;
        }
        for (std::size_t k = 0; k < kBucketSlots; ++k) {
            Slot& slot = slots_[first + k];
            if (slot.second == 0) {
                slot = key.slot;
                return true;
            }
            if (slot.second == key.slot.second &&
                (key.isShort ? slot.first == key.slot.first
                             : sameBytes(addressOf(slot.first), line.bytes, line.length))) {
                return false;  // a duplicate changes nothing
            }
        }
    }
}

// Makes room for `lines` lines, at least doubling so adding line by line
// stays linear.
void RemovalIndex::grow(std::size_t lines) {
    const OwnedBytes oldStorage = std::move(storage_);
    const Slot* const oldSlots = slots_;
    const std::size_t oldCount = buckets_ * kBucketSlots;
    allocate(std::max(bucketsFor(lines), 2 * buckets_));
    for (std::size_t at = 0; at < oldCount; ++at) {
        const Slot& slot = oldSlots[at];
        if (slot.second == 0) continue;
        const bool isShort = !isLong(slot.second);
        const LineView line{isShort ? nullptr : addressOf(slot.first), isShort ? 0 : longLength(slot.second)};
        insert(Key{slot, hashOf(slot), isShort}, line);
    }
}

// Adding on several threads. The table is cut into regions of whole buckets,
// each with a lock. A thread gathers its lines by the region of their home
// bucket and places a region's gathering under that region's lock, so threads
// seldom wait for each other and never touch a slot at the same time. A line
// whose search would run past its region's end is set aside and placed once
// every thread is done, by the search of a single thread. Every line then
// sits where adding the lines one by one, in some order, could have put it,
// which is all a look-up relies on.
class RemovalIndex::ParallelAdder {
public:
    ParallelAdder(RemovalIndex& index, std::size_t parts) : index_(index), parts_(parts) {
        // Regions of a power of 2 buckets, so a shift finds a line's region.
        const std::size_t buckets = index.buckets_;
        const std::size_t wanted = std::max<std::size_t>(1, std::min(buckets / kLeastRegionBuckets, kRegionsPerPart * parts));
        while ((std::size_t{1} << (regionShift_ + 1)) * wanted <= buckets) ++regionShift_;
        regions_ = ((buckets - 1) >> regionShift_) + 1;
        locks_ = std::vector<std::mutex, CoreAllocator<std::mutex>>(regions_);
        setAside_.resize(parts);
        added_.resize(parts);
    }

    // One thread's share: its part's lines, gathered by region.
    void addPart(std::size_t part, FunctionRef<void(std::size_t, AddBatch)> linesOfPart) {
        const std::uint64_t hashMask = index_.hashMask_;
        std::vector<Pending, CoreAllocator<Pending>> gathered(regions_ * kGathered);
        std::vector<std::size_t, CoreAllocator<std::size_t>> counts(regions_);
        std::size_t added = 0;
        auto& setAside = setAside_[part];
        const auto place = [&](std::size_t region) {
            Pending* const first = gathered.data() + region * kGathered;
            const std::size_t count = counts[region];
            const std::size_t stop = std::min(index_.buckets_, (region + 1) << regionShift_) * kBucketSlots;
            // The whole gathering's buckets are asked for before the first is used.
            for (std::size_t k = 0; k < count; ++k) prefetch<Use::write>(index_.slots_ + index_.bucketOf(first[k].key.hash));
            const std::lock_guard<std::mutex> hold(locks_[region]);
            for (std::size_t k = 0; k < count; ++k) {
                bool ranOut = false;
                if (index_.insertBefore(first[k].key, first[k].line, stop, ranOut)) ++added;
                if (ranOut) setAside.push_back(first[k]);
            }
            counts[region] = 0;
        };
        const auto gather = [&](const LineView* lines, std::size_t count) {
            for (std::size_t k = 0; k < count; ++k) {
                const Key key = keyOf(lines[k], hashMask);
                const std::size_t region = index_.bucketOf(key.hash) / kBucketSlots >> regionShift_;
                gathered[region * kGathered + counts[region]] = Pending{key, lines[k]};
                if (++counts[region] == kGathered) place(region);
            }
        };
        linesOfPart(part, gather);
        for (std::size_t region = 0; region < regions_; ++region) {
            if (counts[region] > 0) place(region);
        }
        added_[part] = added;
    }

    // After every part is done: the count, and the lines set aside.
    void finish() {
        std::size_t setAside = 0;
        for (std::size_t part = 0; part < parts_; ++part) {
            index_.size_ += added_[part];
            setAside += setAside_[part].size();
        }
        // Only an index sized for fewer lines than it was given fills up;
        // growing then keeps the search below from going round for ever.
        if ((index_.size_ + setAside) * 2 > index_.buckets_ * kBucketSlots) index_.grow(index_.size_ + setAside);
        for (const auto& lines : setAside_) {
            for (const Pending& pending : lines) index_.insert(pending.key, pending.line);
        }
    }

private:
    struct Pending {
        Key key;
        LineView line;
    };
    // Lines gathered per region before they are placed under its lock: enough
    // that locking costs little per line and the batch's misses overlap.
    static constexpr std::size_t kGathered = 64;
    // Regions enough that two threads seldom want the same one, and not so
    // small that many searches run past their end.
    static constexpr std::size_t kRegionsPerPart = 64;
    static constexpr std::size_t kLeastRegionBuckets = 1024;

    RemovalIndex& index_;
    std::size_t parts_;
    std::size_t regions_ = 1;
    unsigned regionShift_ = 0;  // a region holds 2^regionShift_ buckets; the last one may hold fewer
    std::vector<std::mutex, CoreAllocator<std::mutex>> locks_;
    std::vector<std::vector<Pending, CoreAllocator<Pending>>> setAside_;  // per part
    std::vector<std::size_t> added_;                                       // per part
};

void RemovalIndex::addInParallel(std::size_t parts, FunctionRef<void(std::size_t, AddBatch)> linesOfPart) {
    if (parts <= 1) {
        for (std::size_t part = 0; part < parts; ++part) {
            linesOfPart(part, [this](const LineView* lines, std::size_t count) { add(lines, count); });
        }
        return;
    }
    ParallelAdder adder(*this, parts);
    std::vector<std::thread> threads;
    std::vector<std::size_t> leftToCaller;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back([&adder, &linesOfPart, part] { adder.addPart(part, linesOfPart); });
        } catch (const std::system_error&) {
            leftToCaller.push_back(part);
        }
    }
    adder.addPart(0, linesOfPart);
    for (const std::size_t part : leftToCaller) adder.addPart(part, linesOfPart);
    for (std::thread& thread : threads) thread.join();
    adder.finish();
}
