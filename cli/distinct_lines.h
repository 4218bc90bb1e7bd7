#pragma once

// The keys of the lines kept so far, for keeping each line only the first
// time it appears (--unique).
//
// Design: the keys are spread over kParts indexes by bits of their hash,
// each with a store of its own for the keys' bytes, which are copied once,
// when a key is new; repeats cost nothing. A batch of lines is decided part
// by part, in order, and a part takes batches strictly in turn: the threads
// deciding consecutive blocks of the original go through the parts one
// behind the other, each on a different part at any time. Every part thus
// sees the original's lines in their order, so the first of equal lines is
// the one kept, whatever the number of threads. A batch takes its parts in
// whatever order their turns come, and a part whose index must grow last:
// the growth takes long, and the batches behind can meanwhile take the
// parts this one has done.
//
// Memory: the bytes of the distinct keys and one more for each key's length,
// a sixteenth more for the stores' room to fill, and 14 to 21 bytes a key
// for the index slots (an index grows by half when 9/16 full); the parts
// start at staggered sizes, so they grow at different times and the average
// stays near 18. A part's index grows by being made anew from its store,
// read in order: a key's bytes, which give its hash, are then never fetched
// one by one from all over memory, and the old index is let go first.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "line_list.h"
#include "memory.h"
#include "removal_index.h"

class DistinctLines {
public:
    DistinctLines();
    DistinctLines(const DistinctLines&) = delete;
    DistinctLines& operator=(const DistinctLines&) = delete;

    // For each line k whose removed[k] is 0: sets it to 1 when its key was
    // seen before, in an earlier batch or earlier in this one, and keeps the
    // key otherwise. Returns how many it set. `turn` is the batch's place in
    // the original: 0 for the first, then one more for each; a batch waits,
    // part by part, until the batch before it is done with that part. Every
    // turn must be taken, in an order that starts each turn's call after
    // the previous turn's has started.
    std::size_t markRepeats(const LineView* keys, std::size_t count, unsigned char* removed, std::size_t turn);

    // The distinct keys held.
    std::size_t size() const;

    static constexpr std::size_t kParts = 32;

private:
    // Where kept keys' bytes stay, each after its length, in blocks that are
    // never moved.
    class KeyStore {
    public:
        LineView keep(const LineView& key);
        // Hands every key kept, in order, to `onBatch` a batch at a time.
        void forEachBatch(RemovalIndex::AddBatch onBatch) const;

    private:
        struct Block {
            OwnedBytes bytes;
            std::size_t used = 0;
        };
        std::vector<Block, CoreAllocator<Block>> blocks_;
        std::size_t room_ = 0;  // in the last block
        std::size_t held_ = 0;
    };

    struct Part {
        explicit Part(std::size_t expectedLines) : index(expectedLines) {}
        RemovalIndex index;
        KeyStore keys;
        std::size_t nextTurn = 0;  // guarded by turnMutex_
    };

    // Makes room in the part's index for `lines` more keys.
    static void makeRoom(Part& part, std::size_t lines);
    // Waits until the turn `turn` of one of the parts `waiting` lists has
    // come, and returns that part's place in `waiting`: a part that needs no
    // growth for its lines rather than one that does.
    std::size_t waitForAnyTurn(std::span<const std::size_t> waiting, const std::size_t* linesOfPart, std::size_t turn);
    void passTurn(Part& part, std::size_t turn);

    // Hashes keys as every part's index does, for choosing their part. An
    // index of its own: a part's is made anew while other batches hash.
    const RemovalIndex hasher_;
    std::deque<Part> parts_;  // a deque: a part's waiting threads keep it in place
    std::mutex turnMutex_;
    std::condition_variable turnPassed_;
};
