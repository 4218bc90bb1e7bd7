#pragma once

// The streaming form of the removal pass, for files of any size: the removal
// list is held in memory and indexed; the original streams through in chunks,
// each line decided and written as soon as its end is seen. The bytes written
// are exactly the pieces the removal pass would hand out for the whole
// original, concatenated.
//
// The one piece of look-ahead: a kept line's break is written only once the
// next line is known to exist, because the original's last line never carries
// one ("a\r\nb\r\n" minus nothing gives "a\r\nb"). With LF breaks each kept
// line goes out with the ending it had instead, as other Unix filters do:
// its CR LF, its LF, or none for a last line without one.

#include <cstddef>

#include "filter_settings.h"
#include "line_reader.h"
#include "removal_set.h"

struct FilterReport {
    FilterOutcome outcome = FilterOutcome::done;
    TextTraits originalTraits;
    std::size_t linesRead = 0;  // the original's lines decided
    std::size_t linesKept = 0;
    std::size_t invalidLines = 0;  // lines that hold an invalid sequence, when compared as UTF-8
    std::size_t repeats = 0;       // lines removed as repeats of an earlier one, with --unique
};

// Streams the original from `read` to `write`, deciding its lines on
// settings.threads threads; the bytes written do not depend on how many.
// `decider` may change during a read, once, before the first line that is
// not ASCII (an original that opens with ASCII only settles its encoding
// later): the lines read after it are decided by the new one, which splits
// alike. Lines of ASCII alone are decided alike by both.
// `chunkSize` is the first buffer's size: one read's worth on one thread, one
// block's worth for a worker on several (the buffer grows for longer lines);
// 0 picks the usual size, tests shrink it to cut lines at every boundary.
// On readFailed, the lines closed by the reads before the failed one are
// written, as they would be had the original ended there without its last
// break; on notText, the lines before the NUL's line, the same way.
FilterReport filterOriginal(ReadSome read, const Decider& decider, WriteAll write, std::size_t chunkSize = 0);
