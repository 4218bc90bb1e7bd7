#pragma once

// The lines to remove, read whole and indexed once, before the original streams.

#include <cstddef>
#include <span>
#include <vector>

#include "filter_settings.h"
#include "line_reader.h"
#include "memory.h"
#include "removal_index.h"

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
