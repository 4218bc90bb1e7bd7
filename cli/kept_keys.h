#pragma once

// A set of keys that holds copies of them, made for adding many keys whose
// bytes do not stay: one part of the keys DistinctLines has kept.
//
// Design: the keys' bytes lie in a store of their own, each after its
// length, and a table finds them: open addressing over buckets of eight
// slots, one cache line each, as in RemovalIndex. A slot holds the top 32
// bits of the key's hash, which alone give its home bucket, and the key's
// place in the store. Growing the table thus needs no key's bytes: each slot
// moves by its hash bits, and since homes follow those bits in order, the
// old table is read and the new one written nearly front to back. Deciding
// a key that is not held takes its bucket's cache line; the store is read
// only when the hash bits agree.
//
// Memory: the bytes of the keys and one more for each key's length, and
// 8-byte slots at most 7/8 in use; the table doubles, so 9.1 to 18.3 bytes
// a key, and for a moment, while it grows, the old table besides. (Growing
// by half instead was slower: its tables come to three times the last one's
// size, not two, all fresh pages the system must clear.)

#include <cstddef>
#include <cstdint>
#include <vector>

#include "line_list.h"
#include "memory.h"

class KeptKeys {
public:
    // `expectedKeys` sizes the table at first; it grows as keys come.
    explicit KeptKeys(std::size_t expectedKeys);

    // For each key k: held[k] = 1 when an equal key is held (one earlier in
    // the batch included); else the key is copied in and held[k] = 0.
    // hashes[k] is the key's hash (RemovalIndex::hashOf): equal keys must
    // have equal hashes, and keys spread by the top 32 bits.
    void addNew(const LineView* keys, const std::uint64_t* hashes, std::size_t count, unsigned char* held);

    std::size_t size() const { return size_; }
    // Whether `keys` more keys fit without the table growing.
    bool hasRoomFor(std::size_t keys) const;

private:
    // The tags lie together so that a bucket's search reads them in a row. A
    // tag is the hash's top 32 bits, 1 in place of 0, which marks a free
    // slot. Slots are taken in order and never freed.
    struct Bucket {
        std::uint32_t tags[8];
        std::uint32_t places[8];
    };
    static constexpr std::size_t kBucketSlots = 8;

    // The tag's place in [0, 1) times the bucket count (which stays far
    // below 2^32: a 256 GiB table).
    std::size_t homeOf(std::uint32_t tag) const {
        return static_cast<std::size_t>((std::uint64_t{tag} * buckets_) >> 32);
    }
    std::size_t nextBucket(std::size_t bucket) const { return bucket + 1 == buckets_ ? 0 : bucket + 1; }
    void allocate(std::size_t buckets);
    void grow(std::size_t keys);
    // Finds the key from its home on, or puts it in the first free slot.
    bool findOrAdd(std::uint32_t tag, const LineView& key);

    // Copies the key into the store and returns its place there.
    std::uint32_t keep(const LineView& key);
    const char* keyAt(std::uint32_t place) const;
    bool holds(std::uint32_t place, const LineView& key) const;

    TableBytes storage_;
    Bucket* table_ = nullptr;  // storage_'s start
    std::size_t buckets_ = 0;
    std::size_t size_ = 0;

    // The store: blocks of a fixed size, filled in turn, and a record of its
    // own for each large key. Neither ever moves.
    std::vector<OwnedBytes, CoreAllocator<OwnedBytes>> blocks_;
    std::size_t used_ = 0;  // of the last block; a block's size before the first
    std::vector<OwnedBytes, CoreAllocator<OwnedBytes>> records_;
};
