#pragma once

// The streaming form of the removal pass, for files of any size: the removal
// list is held in memory and indexed; the original streams through in chunks,
// each line decided and written as soon as its end is seen. The bytes written
// are exactly the pieces the removal pass would hand out for the whole
// original, concatenated.
//
// The one piece of look-ahead: a kept line's break is written only once the
// next line is known to exist, because the original's last line never carries
// one ("a\r\nb\r\n" minus nothing gives "a\r\nb").

#include <cstddef>

#include "function_ref.h"
#include "line_reader.h"
#include "line_scanner.h"
#include "memory.h"
#include "removal_index.h"

struct FilterSettings {
    const LeadByteTable* leadBytes;
    LineBreak lineBreak = LineBreak::crLf;
    unsigned threads = 1;  // the threads that index and decide; 1 does it all on the caller's
    // The least removal text worth a thread of its own: starting one costs
    // more than indexing a small list. Tests shrink it to share out small texts.
    std::size_t leastRemovalBytesPerThread = std::size_t{1} << 18;
};

// Writes all `length` bytes; false on a write error.
using WriteAll = FunctionRef<bool(const char* bytes, std::size_t length)>;

enum class FilterOutcome { done, readFailed, writeFailed, notText };

// The lines to remove, read whole and indexed, owning their bytes. A UTF-8
// byte-order mark at the start of the text is not part of its first line.
class RemovalSet {
public:
    // `expectedLength`, when known (a file's size), lets the text arrive in
    // one buffer; 0 when unknown. outcome() is done, readFailed or notText.
    RemovalSet(ReadSome read, const FilterSettings& settings, std::size_t expectedLength = 0);

    FilterOutcome outcome() const { return outcome_; }
    const RemovalIndex& index() const { return index_; }
    const TextTraits& traits() const { return traits_; }

private:
    // Indexes the lines of the text `reader` has read whole, and keeps its
    // bytes; true when a line break was found.
    bool indexLines(LineReader& reader, const FilterSettings& settings);
    // Indexes the lines from `firstLineStart` on, cut into `parts` parts.
    bool indexParts(std::span<const char> text, std::size_t firstLineStart, std::size_t parts,
                    const FilterSettings& settings);

    FilterOutcome outcome_ = FilterOutcome::done;
    TextTraits traits_;
    OwnedBytes bytes_;
    RemovalIndex index_;
};

struct FilterReport {
    FilterOutcome outcome = FilterOutcome::done;
    TextTraits originalTraits;
};

// Streams the original from `read` to `write`, deciding its lines on
// settings.threads threads; the bytes written do not depend on how many.
// `chunkSize` is the first buffer's size: one read's worth on one thread, one
// block's worth for a worker on several (the buffer grows for longer lines);
// 0 picks the usual size, tests shrink it to cut lines at every boundary.
// On readFailed and notText, the lines closed by the reads before the failed
// one are written, as they would be had the original ended there without its
// last break; nothing of the read holding the NUL is.
FilterReport filterOriginal(ReadSome read, const RemovalSet& removal, const FilterSettings& settings,
                            WriteAll write, std::size_t chunkSize = 0);
