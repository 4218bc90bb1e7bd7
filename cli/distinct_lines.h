#pragma once

// The keys of the lines kept so far, for keeping each line only the first
// time it appears (--unique).
//
// Design: the keys are spread over kParts sets (KeptKeys) by bits of their
// hash; a key's bytes are copied once, when it is new, and repeats cost
// nothing. A batch of lines is decided part by part, in order, and a part
// takes batches strictly in turn: the threads deciding consecutive blocks
// of the original go through the parts one behind the other, each on a
// different part at any time. Every part thus sees the original's lines in
// their order, so the first of equal lines is the one kept, whatever the
// number of threads. A batch takes its parts in whatever order their turns
// come, and a part whose table must grow last: the batches behind can
// meanwhile take the parts this one has done.
//
// Memory: each part's keys as KeptKeys holds them; the parts start at
// staggered sizes, so they grow at different times.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "kept_keys.h"
#include "line_list.h"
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
    struct Part {
        explicit Part(std::size_t expectedKeys) : keys(expectedKeys) {}
        KeptKeys keys;
        std::size_t nextTurn = 0;  // guarded by turnMutex_
    };

    // Waits until the turn `turn` of one of the parts `waiting` lists has
    // come, and returns that part's place in `waiting`: a part that needs no
    // growth for its lines rather than one that does.
    std::size_t waitForAnyTurn(std::span<const std::size_t> waiting, const std::size_t* linesOfPart, std::size_t turn);
    void passTurn(Part& part, std::size_t turn);

    // Hashes keys for their part and their place in it.
    const RemovalIndex hasher_;
    std::deque<Part> parts_;  // a deque: a part's waiting threads keep it in place
    std::mutex turnMutex_;
    std::condition_variable turnPassed_;
};
