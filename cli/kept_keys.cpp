#include "kept_keys.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "fatal_error.h"
#include "prefetch.h"

namespace {

// At most 3/4 of the slots in use: with eight to a bucket, most searches
// still end in their home bucket.
std::size_t bucketsFor(std::size_t keys) { return keys / 6 + 1; }
bool overFull(std::size_t keys, std::size_t buckets) { return keys > buckets * 6; }

// Keys between the stages of the pipeline in addNew: enough to cover a miss
// with the work on the keys in between. kRing holds the keys in flight.
constexpr std::size_t kDistance = 16;
constexpr std::size_t kRing = 64;
static_assert(kRing > 2 * kDistance && (kRing & (kRing - 1)) == 0);

// The store's blocks: 1 MiB, so that a place's 32 bits name one of 4096
// blocks and an offset in it. A key taking more than a sixteenth of a block
// has a block of its own, so at most a sixteenth of a block stays unused.
constexpr unsigned kBlockShift = 20;
constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockShift;
constexpr std::size_t kMostBlocks = std::size_t{1} << (32 - kBlockShift);
constexpr std::size_t kLargestSharing = kBlockBytes / 16;

// A key's length before its bytes: one byte, or for a long key this byte
// and the length's own bytes.
constexpr unsigned char kLongKey = 0xFF;

std::uint32_t tagOf(std::uint64_t hash) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    return tag != 0 ? tag : 1;
}

}  // namespace

KeptKeys::KeptKeys(std::size_t expectedKeys) : used_(kBlockBytes) {
    static_assert(sizeof(Bucket) == 64);
    allocate(bucketsFor(expectedKeys));
}

void KeptKeys::allocate(std::size_t buckets) {
    storage_ = allocateTableBytes(buckets * sizeof(Bucket));
    table_ = reinterpret_cast<Bucket*>(storage_.start);
    buckets_ = buckets;
}

bool KeptKeys::hasRoomFor(std::size_t keys) const { return !overFull(size_ + keys, buckets_); }

// Each slot goes to the first free one from its new home. The old table is
// read in order, so the new homes mostly rise: both tables are walked about
// front to back, and no key is read.
void KeptKeys::grow(std::size_t keys) {
    const TableBytes oldStorage = std::move(storage_);
    const Bucket* const oldTable = table_;
    const std::size_t oldBuckets = buckets_;
    allocate(std::max(bucketsFor(keys), oldBuckets + oldBuckets / 2));
    for (std::size_t at = 0; at < oldBuckets; ++at) {
        for (std::size_t slot = 0; slot < kBucketSlots && oldTable[at].tags[slot] != 0; ++slot) {
            const std::uint32_t tag = oldTable[at].tags[slot];
            for (std::size_t to = homeOf(tag);; to = nextBucket(to)) {
                Bucket& bucket = table_[to];
                std::size_t free = 0;
                while (free < kBucketSlots && bucket.tags[free] != 0) ++free;
                if (free == kBucketSlots) continue;
                bucket.tags[free] = tag;
                bucket.places[free] = oldTable[at].places[slot];
                break;
            }
        }
    }
}

void KeptKeys::addNew(const LineView* keys, const std::uint64_t* hashes, std::size_t count, unsigned char* held) {
    if (overFull(size_ + count, buckets_)) grow(size_ + count);
    // A key's home bucket is asked for far ahead, the bytes of a key it may
    // hold once it has arrived, and the key is decided when both are in.
    // Keys added in between may change the bucket: what the middle stage
    // saw only guides the prefetch.
    std::uint32_t tags[kRing];
    for (std::size_t i = 0; i < count + 2 * kDistance; ++i) {
        if (i < count) {
            const std::uint32_t tag = tags[i % kRing] = tagOf(hashes[i]);
            prefetch<PrefetchFor::write>(table_ + homeOf(tag));
        }
        if (i >= kDistance && i - kDistance < count) {
            const std::uint32_t tag = tags[(i - kDistance) % kRing];
            const Bucket& bucket = table_[homeOf(tag)];
            for (std::size_t slot = 0; slot < kBucketSlots && bucket.tags[slot] != 0; ++slot) {
                if (bucket.tags[slot] == tag) {
                    prefetch<PrefetchFor::read>(keyAt(bucket.places[slot]));
                    break;
                }
            }
        }
        if (i >= 2 * kDistance) {
            const std::size_t k = i - 2 * kDistance;
            held[k] = findOrAdd(tags[k % kRing], keys[k]) ? 1 : 0;
        }
    }
}

// A bucket with a free slot ends every search that reaches it: keys take the
// first free slot from their home bucket on, and none is ever removed.
inline bool KeptKeys::findOrAdd(std::uint32_t tag, const LineView& key) {
    for (std::size_t at = homeOf(tag);; at = nextBucket(at)) {
        Bucket& bucket = table_[at];
        for (std::size_t slot = 0; slot < kBucketSlots; ++slot) {
            const std::uint32_t slotTag = bucket.tags[slot];
            if (slotTag == 0) {
                bucket.places[slot] = keep(key);
                bucket.tags[slot] = tag;
                ++size_;
                return false;
            }
            if (slotTag == tag && holds(bucket.places[slot], key)) return true;
        }
    }
}

std::uint32_t KeptKeys::keep(const LineView& key) {
    const std::size_t lengthBytes = key.length < kLongKey ? 1 : 1 + sizeof key.length;
    const std::size_t needed = lengthBytes + key.length;
    const bool ownBlock = needed > kLargestSharing;
    if (ownBlock || needed > kBlockBytes - used_) {
        if (blocks_.size() == kMostBlocks) {
            // 4 GiB of keys in one part: far beyond the memory of the
            // machines this runs on, and reported as memory running out.
            char message[kAllocationMessageCapacity];
            formatAllocationFailure(needed, message);
            fatalError(0, message);
        }
        blocks_.push_back(allocateOwnedBytes(ownBlock ? needed : kBlockBytes));
        if (!ownBlock) {
            filling_ = blocks_.size() - 1;
            used_ = 0;
        }
    }
    const std::size_t block = ownBlock ? blocks_.size() - 1 : filling_;
    const std::size_t offset = ownBlock ? 0 : used_;
    char* at = blocks_[block].get() + offset;
    if (key.length < kLongKey) {
        *at++ = static_cast<char>(key.length);
    } else {
        *at++ = static_cast<char>(kLongKey);
        std::memcpy(at, &key.length, sizeof key.length);
        at += sizeof key.length;
    }
    if (key.length > 0) std::memcpy(at, key.bytes, key.length);
    if (!ownBlock) used_ += needed;
    return static_cast<std::uint32_t>(block << kBlockShift | offset);
}

inline const char* KeptKeys::keyAt(std::uint32_t place) const {
    return blocks_[place >> kBlockShift].get() + (place & (kBlockBytes - 1));
}

inline bool KeptKeys::holds(std::uint32_t place, const LineView& key) const {
    const char* at = keyAt(place);
    std::size_t length = static_cast<unsigned char>(*at++);
    if (length == kLongKey) {
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
    }
    return length == key.length && sameBytes(at, key.bytes, length);
}
