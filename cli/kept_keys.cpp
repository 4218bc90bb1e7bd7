#include "kept_keys.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "fatal_error.h"
#include "prefetch.h"

namespace {

// At most 7/8 of the slots in use: with eight to a bucket, most searches
// still end in their home bucket or the next. (3/4 took as long, and more
// memory.)
std::size_t bucketsFor(std::size_t keys) { return keys / 7 + 1; }
bool overFull(std::size_t keys, std::size_t buckets) { return keys > buckets * 7; }

// Keys between the stages of the pipeline in addNew: enough to cover a miss
// with the work on the keys in between. kRing holds the keys in flight.
constexpr std::size_t kDistance = 16;
constexpr std::size_t kRing = 64;
static_assert(kRing > 2 * kDistance && (kRing & (kRing - 1)) == 0);

// A key's place: with kRecord set, the number of a large key's record; else
// the number of a block of the store over an offset in it. Blocks of 1 MiB,
// so 2048 of them: 2 GiB of keys in one part, 64 GiB in all, well beyond
// the memory of the machines this runs on. A key taking more than a
// sixteenth of a block has a record of its own, so at most a sixteenth of a
// block stays unused.
constexpr std::uint32_t kRecord = std::uint32_t{1} << 31;
constexpr unsigned kBlockShift = 20;
constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockShift;
constexpr std::size_t kMostBlocks = kRecord >> kBlockShift;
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
    allocate(std::max(bucketsFor(keys), 2 * oldBuckets));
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
    std::uint32_t place;
    char* at;
    if (needed > kLargestSharing) {
        place = kRecord | static_cast<std::uint32_t>(records_.size());
        at = records_.emplace_back(allocateOwnedBytes(needed)).get();
    } else {
        if (needed > kBlockBytes - used_) {
            if (blocks_.size() == kMostBlocks) {
                // Reported as memory running out, which it is on any machine
                // this runs on.
                char message[kAllocationMessageCapacity];
                formatAllocationFailure(kBlockBytes, message);
                fatalError(0, message);
            }
            blocks_.push_back(allocateOwnedBytes(kBlockBytes));
            used_ = 0;
        }
        place = static_cast<std::uint32_t>((blocks_.size() - 1) << kBlockShift | used_);
        at = blocks_.back().get() + used_;
        used_ += needed;
    }
    if (key.length < kLongKey) {
        *at++ = static_cast<char>(key.length);
    } else {
        *at++ = static_cast<char>(kLongKey);
        std::memcpy(at, &key.length, sizeof key.length);
        at += sizeof key.length;
    }
    if (key.length > 0) std::memcpy(at, key.bytes, key.length);
    return place;
}

inline const char* KeptKeys::keyAt(std::uint32_t place) const {
    if (place & kRecord) return records_[place & ~kRecord].get();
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
