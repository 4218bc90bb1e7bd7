#pragma once

// The writer of kept lines: decides a batch of the original's lines against
// the removal index and copies out the ones that stay, in runs, with their
// breaks. Both streams of the original, on one thread and in blocks on
// several, write through it.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "distinct_lines.h"
#include "filter_settings.h"
#include "line_keys.h"
#include "memory.h"
#include "removal_index.h"
#include "text_encoding.h"

// Output gathered into large writes; `write` sees nothing until a flush.
class OutputBuffer {
public:
    explicit OutputBuffer(WriteAll write) : write_(write), bytes_(allocateOwnedBytes(kCapacity)) {}

    bool append(const char* bytes, std::size_t length) {
        if (length > kCapacity - used_) {
            if (!flush()) return false;
            if (length >= kCapacity) return write_(bytes, length);
        }
        std::memcpy(bytes_.get() + used_, bytes, length);
        used_ += length;
        return true;
    }

    bool holdsBytes() const { return used_ > 0; }

    bool flush() {
        if (used_ == 0) return true;
        const bool written = write_(bytes_.get(), used_);
        used_ = 0;
        return written;
    }

private:
    static constexpr std::size_t kCapacity = std::size_t{1} << 16;
    WriteAll write_;
    OwnedBytes bytes_;
    std::size_t used_ = 0;
};

// Decides the original's lines and writes the kept ones. With CR LF breaks
// each goes with its break but the last: a kept line's break waits until a
// line after it turns up. With LF breaks each goes with the ending it had.
// `Output` takes the bytes: the program's output, or a block's own buffer.
// With --unique each batch written is a turn of the keys kept so far: the
// first batch's is `firstTurn`, each next one's one more.
template <typename Output>
class KeptLines {
public:
    KeptLines(const Decider& decider, Output output, std::size_t firstTurn = 0)
        : index_(decider.index),
          keys_(keysOf(*decider.settings)),
          countsInvalidUtf8_(decider.settings->countInvalidUtf8),
          keepListed_(decider.settings->keepListed),
          distinct_(decider.distinct),
          turn_(firstTurn),
          keepsEndings_(decider.settings->lineBreak == LineBreak::lf),
          breakLength_(lineBreakLength(decider.settings->lineBreak)),
          output_(std::move(output)) {}

    // Decides the lines after this by `decider`, which splits alike.
    void switchTo(const Decider& decider) {
        index_ = decider.index;
        keys_ = keysOf(*decider.settings);
        countsInvalidUtf8_ = decider.settings->countInvalidUtf8;
    }

    // Every line passed here exists, so it settles the break owed by the kept
    // line before it. The lines lie one after another in one buffer, each
    // followed by its break but for the last when `lastLineOpen`, so a run of
    // kept lines goes out as one copy, breaks and all.
    bool write(const LineView* lines, std::size_t count, bool lastLineOpen) {
        const std::size_t turn = turn_++;
        if (count == 0) {
            // Even a batch of no lines takes its turn, or the next would wait for it.
            if (distinct_) distinct_->markRepeats(lines, 0, nullptr, turn);
            return true;
        }
        removed_.resize(count);
        const LineView* const keys = keys_.of(lines, count, lastLineOpen);
        if (index_->size() > 0) {
            index_->containsEach(keys, count, removed_.data());
        } else {
            std::fill(removed_.begin(), removed_.end(), static_cast<unsigned char>(0));
        }
        if (keepListed_) {
            for (unsigned char& removed : removed_) removed ^= 1;
        }
        if (distinct_) repeats_ += distinct_->markRepeats(keys, count, removed_.data(), turn);
        if (countsInvalidUtf8_) {
            const LineView& last = lines[count - 1];
            invalidLines_ += countInvalidUtf8Lines(lines[0].bytes, static_cast<std::size_t>(last.bytes + last.length - lines[0].bytes));
        }
        linesRead_ += count;
        lastLineOpen_ = lastLineOpen;
        if (breakPending_ && !output_.append("\r\n", 2)) return false;  // only CR LF breaks are owed
        const char* run = nullptr;  // the first line of the current run of kept lines
        for (std::size_t k = 0; k < count; ++k) {
            if (!removed_[k]) {
                ++linesKept_;
                if (!run) run = lines[k].bytes;
            } else if (run) {
                if (!output_.append(run, static_cast<std::size_t>(lines[k].bytes - run))) return false;
                run = nullptr;
            }
        }
        breakPending_ = run && !keepsEndings_;
        if (!run) return true;
        const LineView& last = lines[count - 1];
        const std::size_t ending = keepsEndings_ && !lastLineOpen ? breakLength_ : 0;
        return output_.append(run, static_cast<std::size_t>(last.bytes + last.length - run) + ending);
    }

    // Bytes that go out as they are, outside any line.
    bool writeThrough(const char* bytes, std::size_t length) { return output_.append(bytes, length); }

    bool flush() { return output_.flush(); }

    // Whether the last line written was kept, so that its break is still owed.
    bool breakPending() const { return breakPending_; }
    const Output& output() const { return output_; }
    std::size_t linesRead() const { return linesRead_; }
    std::size_t linesKept() const { return linesKept_; }
    std::size_t invalidLines() const { return invalidLines_; }
    // Lines removed as repeats of an earlier one, with --unique.
    std::size_t repeats() const { return repeats_; }
    // The breaks after the lines written: each line's, but for an open last one.
    std::size_t lineBreaks() const { return linesRead_ - (lastLineOpen_ ? 1 : 0); }

private:
    static LineKeys keysOf(const FilterSettings& settings) {
        return LineKeys(matchRulesOf(settings), scannerOf(settings), characterScannerOf(settings));
    }

    const RemovalIndex* index_;
    LineKeys keys_;
    bool countsInvalidUtf8_;
    bool keepListed_;
    DistinctLines* distinct_;
    std::size_t turn_;
    bool keepsEndings_;
    std::size_t breakLength_;
    Output output_;
    bool breakPending_ = false;
    bool lastLineOpen_ = false;
    std::size_t linesRead_ = 0;
    std::size_t linesKept_ = 0;
    std::size_t invalidLines_ = 0;
    std::size_t repeats_ = 0;
    std::vector<unsigned char, CoreAllocator<unsigned char>> removed_;  // per line: 1 when it goes
};
