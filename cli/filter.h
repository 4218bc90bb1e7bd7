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
#include <span>
#include <vector>

#include "function_ref.h"
#include "line_keys.h"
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
    // What of a line is compared (line_keys.h); with LF breaks, a CR before
    // the LF belongs to the break.
    bool trim = false;
    bool ideographicSpaceIsBlank = false;
    bool ignoreCase = false;
};

LineScanner scannerOf(const FilterSettings& settings);
MatchRules matchRulesOf(const FilterSettings& settings);

// Writes all `length` bytes; false on a write error.
using WriteAll = FunctionRef<bool(const char* bytes, std::size_t length)>;

enum class FilterOutcome { done, readFailed, writeFailed, notText };

// One removal list to read: its reads, and its length when known (a file's
// size), which lets it arrive in one buffer; 0 when unknown. Or, when
// `mapped` holds bytes, the list is those bytes, already in memory and
// taken as they are: they must outlive the set, and with ignoreCase they
// are folded in place.
struct RemovalSource {
    ReadSome read;
    std::size_t expectedLength = 0;
    std::span<char> mapped = {};
};

// The lines to remove, of one list or several, read whole and indexed,
// owning their bytes. A UTF-8 byte-order mark at the start of a list is not
// part of its first line.
class RemovalSet {
public:
    // Reads the lists in turn and indexes the lines of all. Stops at the
    // first list that cannot be read or is not text: outcome() is then
    // readFailed or notText, failedList() which one, and nothing is indexed.
    RemovalSet(std::span<const RemovalSource> lists, const FilterSettings& settings);

    FilterOutcome outcome() const { return outcome_; }
    std::size_t failedList() const { return lists_.size(); }
    const RemovalIndex& index() const { return index_; }

    // Each list read, in order: what it held, how many lines (duplicates
    // too), and its lines' bytes past the mark, folded under ignoreCase.
    struct List {
        TextTraits traits;
        std::size_t lines = 0;
        std::span<const char> text;
        OwnedBytes bytes;  // holds the text
    };
    const std::vector<List>& lists() const { return lists_; }

private:
    // Reads one more list whole; false when it failed.
    bool read(const RemovalSource& source, const FilterSettings& settings);
    // Takes a list already in memory; false when it is not text.
    bool take(std::span<char> text, const FilterSettings& settings);
    // Keeps the lines of a list read whole, past its mark, and the bytes
    // that hold them when the set owns them.
    void keep(std::span<char> lines, const TextTraits& traits, OwnedBytes bytes, const FilterSettings& settings);
    // Indexes the lines of `list` on `threads` threads.
    void indexList(List& list, std::size_t threads, const FilterSettings& settings);

    FilterOutcome outcome_ = FilterOutcome::done;
    std::vector<List> lists_;
    RemovalIndex index_;
};

struct FilterReport {
    FilterOutcome outcome = FilterOutcome::done;
    TextTraits originalTraits;
    std::size_t linesRead = 0;  // the original's lines decided
    std::size_t linesKept = 0;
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
