#include "distinct_lines.h"

#include <algorithm>
#include <cstring>

namespace {

// A part's index at first: small, and a little larger from part to part, so
// that the parts, which fill alike, do not all grow at once.
constexpr std::size_t kFirstPartLines = 4096;

// A key store's blocks: a sixteenth of what it holds, so little room stays
// unused, within bounds that keep small stores small and large ones from
// asking for one huge block.
constexpr std::size_t kLeastStoreBlock = std::size_t{1} << 14;
constexpr std::size_t kMostStoreBlock = std::size_t{1} << 24;

// The part a key goes to: hash bits that its index files it by at no place.
std::size_t partOf(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 8) % DistinctLines::kParts; }

// A key's length before its bytes: one byte, or for a long key this byte
// and the length's own bytes.
constexpr unsigned char kLongKey = 0xFF;

}  // namespace

LineView DistinctLines::KeyStore::keep(const LineView& key) {
    const std::size_t lengthBytes = key.length < kLongKey ? 1 : 1 + sizeof key.length;
    const std::size_t needed = lengthBytes + key.length;
    if (needed > room_) {
        const std::size_t size = std::max(needed, std::clamp(held_ / 16, kLeastStoreBlock, kMostStoreBlock));
        blocks_.push_back(Block{allocateOwnedBytes(size), 0});
        room_ = size;
    }
    Block& block = blocks_.back();
    char* at = block.bytes.get() + block.used;
    if (key.length < kLongKey) {
        *at++ = static_cast<char>(key.length);
    } else {
        *at++ = static_cast<char>(kLongKey);
        std::memcpy(at, &key.length, sizeof key.length);
        at += sizeof key.length;
    }
    if (key.length > 0) std::memcpy(at, key.bytes, key.length);
    block.used += needed;
    room_ -= needed;
    held_ += needed;
    return LineView{at, key.length};
}

void DistinctLines::KeyStore::forEachBatch(RemovalIndex::AddBatch onBatch) const {
    constexpr std::size_t kBatch = 1024;
    LineView batch[kBatch];
    std::size_t count = 0;
    for (const Block& block : blocks_) {
        for (const char* at = block.bytes.get(); at < block.bytes.get() + block.used;) {
            std::size_t length = static_cast<unsigned char>(*at++);
            if (length == kLongKey) {
                std::memcpy(&length, at, sizeof length);
                at += sizeof length;
            }
            batch[count++] = LineView{at, length};
            at += length;
            if (count == kBatch) {
                onBatch(batch, count);
                count = 0;
            }
        }
    }
    if (count > 0) onBatch(batch, count);
}

DistinctLines::DistinctLines() {
    for (std::size_t part = 0; part < kParts; ++part) {
        parts_.emplace_back(kFirstPartLines + kFirstPartLines * part / kParts);
    }
}

std::size_t DistinctLines::size() const {
    std::size_t lines = 0;
    for (const Part& part : parts_) lines += part.index.size();
    return lines;
}

void DistinctLines::makeRoom(Part& part, std::size_t lines) {
    if (part.index.hasRoomFor(lines)) return;
    const std::size_t held = part.index.size();
    const std::size_t wanted = std::max(held + lines, held + held / 2);
    part.index = RemovalIndex();  // let go first: every key is in the store
    part.index = RemovalIndex(wanted);
    part.keys.forEachBatch([&part](const LineView* keys, std::size_t count) { part.index.add(keys, count); });
}

std::size_t DistinctLines::waitForAnyTurn(std::span<const std::size_t> waiting, const std::size_t* linesOfPart,
                                          std::size_t turn) {
    std::unique_lock lock(turnMutex_);
    std::size_t chosen = waiting.size();
    turnPassed_.wait(lock, [&] {
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            const Part& part = parts_[waiting[k]];
            if (part.nextTurn != turn) continue;
            // Its turn has come: the part is this batch's alone to read.
            if (part.index.hasRoomFor(linesOfPart[waiting[k]])) {
                chosen = k;
                return true;
            }
            if (chosen == waiting.size()) chosen = k;
        }
        return chosen < waiting.size();
    });
    return chosen;
}

void DistinctLines::passTurn(Part& part, std::size_t turn) {
    {
        const std::lock_guard lock(turnMutex_);
        part.nextTurn = turn + 1;
    }
    turnPassed_.notify_all();
}

std::size_t DistinctLines::markRepeats(const LineView* keys, std::size_t count, unsigned char* removed,
                                       std::size_t turn) {
    // The lines still kept, gathered by part, each part's in order: the
    // hashing and the gathering need no turn.
    struct Pending {
        std::size_t line;
        std::uint64_t hash;
    };
    std::vector<Pending, CoreAllocator<Pending>> pending;
    std::size_t firstOfPart[kParts + 1] = {};
    {
        std::vector<Pending, CoreAllocator<Pending>> unsorted;
        unsorted.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            if (removed[k]) continue;
            const std::uint64_t hash = hasher_.hashOf(keys[k]);
            unsorted.push_back(Pending{k, hash});
            ++firstOfPart[partOf(hash) + 1];
        }
        for (std::size_t part = 0; part < kParts; ++part) firstOfPart[part + 1] += firstOfPart[part];
        pending.resize(unsorted.size());
        std::size_t next[kParts];
        std::copy(firstOfPart, firstOfPart + kParts, next);
        for (const Pending& line : unsorted) pending[next[partOf(line.hash)]++] = line;
    }
    std::vector<LineView, CoreAllocator<LineView>> partKeys;
    std::vector<std::uint64_t, CoreAllocator<std::uint64_t>> partHashes;
    std::vector<unsigned char, CoreAllocator<unsigned char>> held;
    std::size_t linesOfPart[kParts];
    std::size_t waiting[kParts];  // the parts not yet done, in any order
    for (std::size_t part = 0; part < kParts; ++part) {
        linesOfPart[part] = firstOfPart[part + 1] - firstOfPart[part];
        waiting[part] = part;
    }
    std::size_t repeats = 0;
    for (std::size_t left = kParts; left > 0; --left) {
        const std::size_t chosen = waitForAnyTurn({waiting, left}, linesOfPart, turn);
        const std::size_t number = waiting[chosen];
        waiting[chosen] = waiting[left - 1];
        Part& part = parts_[number];
        const std::size_t begin = firstOfPart[number];
        const std::size_t lines = linesOfPart[number];
        partKeys.resize(lines);
        partHashes.resize(lines);
        held.resize(lines);
        for (std::size_t k = 0; k < lines; ++k) {
            partKeys[k] = keys[pending[begin + k].line];
            partHashes[k] = pending[begin + k].hash;
        }
        makeRoom(part, lines);
        part.index.addNew(partKeys.data(), partHashes.data(), lines, held.data(),
                          [&part](const LineView& key) { return part.keys.keep(key); });
        passTurn(part, turn);
        for (std::size_t k = 0; k < lines; ++k) {
            if (!held[k]) continue;
            removed[pending[begin + k].line] = 1;
            ++repeats;
        }
    }
    return repeats;
}
