#pragma once

// One run of the filter over files in their own encodings: the original's
// first read tells its encoding, the removal lists are read and then indexed
// in the original's form, and the original streams through, decoded as it is
// read and encoded again as it is written.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "distinct_lines.h"
#include "filter.h"
#include "legacy_encoding.h"
#include "removal_set.h"
#include "text_encoding.h"

// What the command line asks of a run.
struct RunOptions {
    LeadByteTable leadBytes = noLeadBytes();  // the raw modes' split
    bool raw = false;                          // bytes taken as they are: no encodings
    LineBreak lineBreak = LineBreak::lf;
    LegacyEncoding legacy;
    unsigned threads = 1;
    bool trim = false;
    bool ignoreCase = false;
    bool unique = false;  // each line kept only the first time
    bool common = false;  // the lines the lists hold kept, the others removed
    std::size_t leastRemovalBytesPerThread = std::size_t{1} << 18;  // tests shrink it
};

// The original's first read, before anything else: it tells the original's
// encoding before the removal lists are indexed. One read, so that a pipe's
// first lines go out before it sends more; more only while a byte-order mark
// may still be coming, and, when the legacy encoding is UTF-16, until `size`
// bytes are in or the original ends: ASCII bytes say nothing of UTF-16, whose
// decoding must start with the text.
struct OriginalHead {
    std::string bytes;
    bool atEnd = false;
    bool readFailed = false;
};
OriginalHead readHead(ReadSome read, const RunOptions& options, std::size_t size = kFirstReadSize);

// The original's encoding from its head; nothing while it is ASCII and more
// may come.
std::optional<FileEncoding> encodingOfOriginal(const OriginalHead& head, const RunOptions& options);

// How lines are compared in one form: the settings and what they point to.
struct Comparing {
    LeadByteTable characters;
    std::string ideographicSpace;
    FilterSettings settings{};

    Comparing(const RunOptions& options, TextForm form);
    Comparing(const Comparing&) = delete;
    Comparing& operator=(const Comparing&) = delete;
};

// The start of the original in its working form, kept for a second look at
// its lines should nothing be removed.
inline constexpr std::size_t kSampleBytes = std::size_t{1} << 16;

class FilterRun {
public:
    // Indexes the lists in the form of the original, whose encoding is
    // `original` (nothing while its head was ASCII alone).
    FilterRun(const RunOptions& options, RemovalLists& lists, std::optional<FileEncoding> original);

    // Streams the original, its head first and then `rest`, to `write`.
    FilterReport filter(const OriginalHead& head, ReadSome rest, WriteAll write, std::size_t chunkSize = 0);

    // The original's encoding as the run found it; ASCII when it never showed another.
    FileEncoding originalEncoding() const { return original_.value_or(FileEncoding{Encoding::ascii, false}); }
    // The set and settings the last lines were decided by.
    const RemovalSet& removal() const { return settledRemoval_ ? *settledRemoval_ : removal_; }
    const FilterSettings& settings() const { return settledComparing_ ? settledComparing_->settings : comparing_.settings; }
    const std::string& sample() const { return sample_; }

private:
    // The original, ASCII so far, shows its encoding.
    void settle(Encoding encoding);

    const RunOptions& options_;
    RemovalLists& lists_;
    std::optional<FileEncoding> original_;
    TextForm form_;
    Comparing comparing_;
    RemovalSet removal_;
    std::optional<Comparing> settledComparing_;
    std::optional<RemovalSet> settledRemoval_;
    std::optional<DistinctLines> distinct_;
    Decider decider_;
    std::string sample_;
};
