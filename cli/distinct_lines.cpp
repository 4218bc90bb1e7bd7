#include "distinct_lines.h"

#include <algorithm>

namespace {

// A part's table at first: small, and a little larger from part to part, so
// that the parts, which fill alike, do not all grow at once.
constexpr std::size_t kFirstPartLines = 4096;

// The part a key goes to: hash bits that the parts' tables do not use.
std::size_t partOf(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 8) % DistinctLines::kParts; }

}  // namespace

DistinctLines::DistinctLines() {
    for (std::size_t part = 0; part < kParts; ++part) {
        parts_.emplace_back(kFirstPartLines + kFirstPartLines * part / kParts);
    }
}

std::size_t DistinctLines::size() const {
    std::size_t lines = 0;
    for (const Part& part : parts_) lines += part.keys.size();
    return lines;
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
            if (part.keys.hasRoomFor(linesOfPart[waiting[k]])) {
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
        part.keys.addNew(partKeys.data(), partHashes.data(), lines, held.data());
        passTurn(part, turn);
        for (std::size_t k = 0; k < lines; ++k) {
            if (!held[k]) continue;
            removed[pending[begin + k].line] = 1;
            ++repeats;
        }
    }
    return repeats;
}
