#pragma once

// The lines to remove, read whole and indexed once, before the original
// streams. Reading and indexing are two steps: each list is read in its own
// encoding first, and only then, once the original's encoding is known,
// converted into it where the two differ, and indexed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filter_settings.h"
#include "legacy_encoding.h"
#include "line_reader.h"
#include "memory.h"
#include "removal_index.h"
#include "text_encoding.h"

// One removal list to read: its reads, and its length when known (a file's
// size), which lets it arrive in one buffer; 0 when unknown. Or, when
// `mapped` holds bytes, the list is those bytes, already in memory and
// taken as they are: they must outlive the lists, and with ignoreCase they
// may be folded in place.
struct RemovalSource {
    ReadSome read;
    std::size_t expectedLength = 0;
    std::span<char> mapped = {};
};

// How files are read: each in its own encoding, or (the raw modes) as bytes,
// where only a UTF-8 byte-order mark is set apart.
struct ReadingRules {
    bool detect = false;
    LegacyEncoding legacy;
};

// The removal lists as read, each in its working form: UTF-16 decoded into
// UTF-8, a byte-order mark set apart.
class RemovalLists {
public:
    // Reads the lists in turn. Stops at the first list that cannot be read
    // or is not text: outcome() is then readFailed or notText, failedList()
    // which one, the last of lists(): its head and traits tell what it held.
    RemovalLists(std::span<const RemovalSource> lists, const ReadingRules& reading);

    FilterOutcome outcome() const { return outcome_; }
    std::size_t failedList() const { return failedList_; }

    struct List {
        FileEncoding encoding;
        TextTraits traits;           // lineBreaks counted once indexed
        std::size_t invalidLines = 0;  // lines holding a sequence invalid in its UTF-8 form
        std::span<char> text;        // the lines, past the mark
        OwnedBytes bytes;            // holds the text, unless it is mapped
        // The first bytes as read, for telling what a file that is not text
        // may be: a copy, as the bytes read may be gone by then.
        std::string head;
        static constexpr std::size_t kHeadLength = 4096;
    };
    const std::vector<List>& lists() const { return lists_; }
    std::vector<List>& lists() { return lists_; }

private:
    // Reads one more list whole; false when it failed.
    bool read(const RemovalSource& source, const ReadingRules& reading);
    // Takes a list's bytes (owned by `owner`, or mapped); false when not text.
    bool take(std::span<char> raw, OwnedBytes owner, const ReadingRules& reading);
    bool takeUtf16(List& list, std::span<const char> raw);
    // Notes that the last list failed; returns false.
    bool failed(FilterOutcome outcome);

    FilterOutcome outcome_ = FilterOutcome::done;
    std::size_t failedList_ = 0;
    std::vector<List> lists_;
};

// The form lines of all lists and the original are compared in, when the
// original's own is not yet known (it opened with ASCII only): the first
// list's that has one, so that the common case needs no conversion.
TextForm formOfLists(const RemovalLists& lists);

// The lines of the lists, in the form the original is compared in, folded
// under ignoreCase, and indexed. The lists must outlive the set.
class RemovalSet {
public:
    // `target` is the original's form; lists in another (UTF-8 and legacy)
    // are converted into it with the legacy encoding's converter. Under
    // ignoreCase a list's own bytes are folded in place unless
    // `mayFoldLists` is false: another set indexes them.
    RemovalSet(RemovalLists& lists, TextForm target, const LegacyEncoding& legacy, const FilterSettings& settings,
               bool mayFoldLists = true);

    const RemovalIndex& index() const { return index_; }
    TextForm form() const { return form_; }

    // Per list, in order: its lines (duplicates too) and breaks as indexed,
    // and the lines that could not be converted into the target form.
    struct Counts {
        std::size_t lines = 0;
        std::size_t lineBreaks = 0;
        std::size_t unconvertedLines = 0;
    };
    const std::vector<Counts>& counts() const { return counts_; }
    // The compared texts, for a second look at their lines: the lists in
    // order, each one text, or several of whole lines when it was converted
    // in pieces.
    const std::vector<std::span<const char>>& texts() const { return texts_; }

private:
    void indexTexts(std::size_t list, std::size_t threads, const FilterSettings& settings);

    // How one list's lines are made keys: the set's settings, with its own
    // characters and ideographic space when it stays in a form of its own.
    struct KeyRules {
        LeadByteTable characters;
        std::string ideographicSpace;
        FilterSettings settings;
    };

    TextForm form_;
    std::vector<KeyRules> keyRules_;
    std::vector<Counts> counts_;
    std::vector<std::span<const char>> texts_;
    std::vector<std::size_t> firstTexts_;  // list k's texts are [firstTexts_[k], firstTexts_[k + 1])
    std::vector<OwnedBytes> converted_;
    RemovalIndex index_;
};
