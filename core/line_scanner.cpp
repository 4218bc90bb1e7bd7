#include "line_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;

// The first LF, or CR LF, from `start` on, blind to characters: without lead
// bytes every position is a character boundary and this finds the break;
// with them, it finds a candidate to check.
std::size_t findBreakByteWise(const unsigned char* bytes, std::size_t start, std::size_t end,
                              LineBreak style) {
    if (style == LineBreak::lf) {
        const void* found = std::memchr(bytes + start, kLf, end - start);
        return found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes)
                     : kNoLineBreak;
    }
    std::size_t from = start + 1;  // the LF of a pair stands at least one byte in
    while (from < end) {
        const void* found = std::memchr(bytes + from, kLf, end - from);
        if (!found) return kNoLineBreak;
        const std::size_t lf = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
        if (bytes[lf - 1] == kCr) return lf - 1;
        from = lf + 1;
    }
    return kNoLineBreak;
}

constexpr std::uint64_t everyByte(unsigned char byte) { return 0x0101010101010101ull * byte; }

constexpr std::uint64_t kTopBits = everyByte(0x80);

// Eight bytes as one number; the word-wise paths run on little-endian
// machines only, where the byte at the highest address is the most significant.
std::uint64_t loadWord(const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

// Which of eight bytes are lead bytes: the top bit of each lead byte set, all
// other bits clear. Lead bytes are all from 0x80 up, so a range test needs
// only the low seven bits, and two additions that carry into no neighbour
// tell "at least the first" and "beyond the last" for every byte at once.
// A table of more ranges than that is read byte by byte.
class LeadBytesOfWord {
public:
    explicit LeadBytesOfWord(const LineScanner& scanner)
        : table_(scanner.leadBytes), ranges_(scanner.leadRanges.count) {
        if (!wordWise()) return;
        for (std::size_t k = 0; k < ranges_; ++k) {
            reachesFirst_[k] = everyByte(static_cast<unsigned char>(0x80 - (scanner.leadRanges.first[k] & 0x7F)));
            passesLast_[k] = everyByte(static_cast<unsigned char>(0x7F - (scanner.leadRanges.last[k] & 0x7F)));
        }
    }

    const LeadByteTable& table() const { return *table_; }
    bool wordWise() const { return ranges_ <= LeadByteRanges::kMost; }
    bool oneRange() const { return ranges_ == 1; }

    // Only when wordWise(), and with kOneRange only when oneRange(). Without
    // lead bytes the first range, all zeros, finds none.
    template <bool kOneRange>
    std::uint64_t of(std::uint64_t word) const {
        const std::uint64_t low = word & everyByte(0x7F);
        std::uint64_t inRange = (low + reachesFirst_[0]) & ~(low + passesLast_[0]);
        if constexpr (!kOneRange) {
            for (std::size_t k = 1; k < ranges_; ++k) inRange |= (low + reachesFirst_[k]) & ~(low + passesLast_[k]);
        }
        return inRange & word & kTopBits;
    }

private:
    const LeadByteTable* table_;
    std::size_t ranges_;
    std::uint64_t reachesFirst_[LeadByteRanges::kMost] = {};
    std::uint64_t passesLast_[LeadByteRanges::kMost] = {};
};

// Whether `at` is a character boundary, given that `boundary` <= `at` is one.
// A byte that is not a lead byte always ends a character, so it is whether
// the lead bytes just before `at`, back to the nearest other byte or to
// `boundary`, pair off. In double-byte text both bytes of most characters are
// lead bytes and such runs are long: they are walked eight bytes at a time,
// and a whole word of lead bytes leaves the parity as it was.
template <bool kOneRange>
bool leadRunPairsOffWith(const unsigned char* bytes, std::size_t boundary, std::size_t at,
                         const LeadBytesOfWord& lead) {
    std::size_t p = at;
    if constexpr (std::endian::native == std::endian::little) {
        if (kOneRange || lead.wordWise()) {
            for (; p - boundary >= 8; p -= 8) {
                const std::uint64_t ends = ~lead.of<kOneRange>(loadWord(bytes + p - 8)) & kTopBits;
                // The byte just before p is the most significant: the leading
                // zero bits count the lead bytes before p, eight for each.
                if (ends) return (std::countl_zero(ends) & 8) == 0;
            }
        }
    }
    const LeadByteTable& table = lead.table();
    while (p > boundary && table[bytes[p - 1]]) --p;
    return (at - p) % 2 == 0;
}

// Most tables are one range of lead bytes: a walk of its own spares it the
// loop over ranges in every word.
bool leadRunPairsOff(const unsigned char* bytes, std::size_t boundary, std::size_t at, const LeadBytesOfWord& lead) {
    return lead.oneRange() ? leadRunPairsOffWith<true>(bytes, boundary, at, lead)
                           : leadRunPairsOffWith<false>(bytes, boundary, at, lead);
}

// The bulk search: the breaks from `lineStart` on, stored in `breaks` up to
// `capacity` of them, with `lineStart` moved past each. Eight bytes at a time,
// since short lines would spend more on a memchr call each than on the search.
// Lead bytes cost nothing until an LF is found: only then does the break it
// ends need its character boundary checked.
class FastSearch {
public:
    FastSearch(const unsigned char* bytes, LineBreak style, const LeadBytesOfWord* lead, std::size_t* breaks,
               std::size_t capacity)
        : bytes_(bytes), style_(style), lead_(lead), breaks_(breaks), capacity_(capacity) {}

    std::size_t count = 0;

    void run(std::size_t& lineStart, std::size_t end) {
        std::size_t at = lineStart;
        if constexpr (std::endian::native == std::endian::little) {
            for (; end - at >= 8; at += 8) {
                const std::uint64_t word = loadWord(bytes_ + at);
                // The top bit of each byte that is an LF, exactly: no carry
                // crosses from one byte into the next.
                const std::uint64_t x = word ^ everyByte(kLf);
                std::uint64_t lfs = ~(((x & everyByte(0x7F)) + everyByte(0x7F)) | x | everyByte(0x7F));
                for (; lfs; lfs &= lfs - 1) {
                    if (!take(at + static_cast<std::size_t>(std::countr_zero(lfs)) / 8, lineStart)) return;
                }
            }
        }
        for (; at < end; ++at) {
            if (bytes_[at] == kLf && !take(at, lineStart)) return;
        }
    }

private:
    // Records the break an LF ends, if any; false once the capacity is used up.
    bool take(std::size_t lf, std::size_t& lineStart) {
        std::size_t breakAt = lf;
        if (style_ == LineBreak::crLf) {
            // A pair's CR stands inside the current line; an LF alone is text.
            if (lf == lineStart || bytes_[lf - 1] != kCr) return true;
            breakAt = lf - 1;
        }
        // Inside a character: the second byte of a lead byte before it. Most
        // often the byte before is no lead byte, and that settles it.
        if (lead_ && breakAt > lineStart && lead_->table()[bytes_[breakAt - 1]] &&
            !leadRunPairsOff(bytes_, lineStart, breakAt, *lead_)) {
            return true;
        }
        breaks_[count++] = breakAt;
        lineStart = lf + 1;
        return count < capacity_;
    }

    const unsigned char* bytes_;
    LineBreak style_;
    const LeadBytesOfWord* lead_;  // null without lead bytes: every position is a boundary
    std::size_t* breaks_;
    std::size_t capacity_;
};

}  // namespace

LeadByteRanges leadByteRangesOf(const LeadByteTable& table) {
    LeadByteRanges ranges;
    for (int byte = 0; byte < 256; ++byte) {
        if (!table[static_cast<unsigned char>(byte)]) continue;
        // The word-wise test holds only for lead bytes from 0x80 up.
        if (byte < 0x80) return {LeadByteRanges::kMost + 1, {}, {}};
        const bool extends = ranges.count > 0 && ranges.last[ranges.count - 1] == byte - 1;
        if (!extends) {
            if (ranges.count == LeadByteRanges::kMost) return {LeadByteRanges::kMost + 1, {}, {}};
            ranges.first[ranges.count++] = static_cast<unsigned char>(byte);
        }
        ranges.last[ranges.count - 1] = static_cast<unsigned char>(byte);
    }
    return ranges;
}

std::size_t findLineBreaks(const unsigned char* bytes, std::size_t lineStart, std::size_t end,
                           const LineScanner& scanner, std::size_t* breaks, std::size_t capacity) {
    if (capacity == 0 || lineStart >= end) return 0;
    const LeadBytesOfWord lead(scanner);
    FastSearch search(bytes, scanner.style, scanner.anyLeadByte ? &lead : nullptr, breaks, capacity);
    search.run(lineStart, end);
    return search.count;
}

std::size_t findLineBreak(const unsigned char* bytes, std::size_t lineStart, std::size_t end,
                          const LineScanner& scanner) {
    if (lineStart >= end) return kNoLineBreak;
    if (!scanner.anyLeadByte) return findBreakByteWise(bytes, lineStart, end, scanner.style);
    // Each candidate in turn, until one stands at a character boundary. One
    // that does not is a character's second byte, so the byte after it
    // starts a character: the search goes on from there.
    const LeadBytesOfWord lead(scanner);
    for (std::size_t from = lineStart;;) {
        const std::size_t candidate = findBreakByteWise(bytes, from, end, scanner.style);
        if (candidate == kNoLineBreak || leadRunPairsOff(bytes, from, candidate, lead)) return candidate;
        from = candidate + 1;
    }
}

bool isCharacterBoundary(const unsigned char* bytes, std::size_t boundary, std::size_t at,
                         const LineScanner& scanner) {
    if (!scanner.anyLeadByte) return true;
    return leadRunPairsOff(bytes, boundary, at, LeadBytesOfWord(scanner));
}

std::size_t lastLineStart(const unsigned char* bytes, std::size_t lineStart, std::size_t end,
                          const LineScanner& scanner) {
    // The LFs from the back: the first that closes a break at a boundary ends
    // the last break. Callers cut near a line's end, so the walk is short.
    const LeadBytesOfWord lead(scanner);
    for (std::size_t lf = end; lf > lineStart;) {
        if (bytes[--lf] != kLf) continue;
        std::size_t breakAt = lf;
        if (scanner.style == LineBreak::crLf) {
            if (lf == lineStart || bytes[lf - 1] != kCr) continue;
            breakAt = lf - 1;
        }
        if (leadRunPairsOff(bytes, lineStart, breakAt, lead)) return lf + 1;
    }
    return lineStart;
}

std::size_t lineStartFrom(const unsigned char* bytes, std::size_t lineStart, std::size_t from, std::size_t end,
                          const LineScanner& scanner) {
    if (from <= lineStart) return lineStart;
    // A break that starts this far back or later ends at or after `from`.
    const std::size_t breakLength = lineBreakLength(scanner.style);
    // A character boundary serves the search as well as a line start does.
    std::size_t searchFrom = from - lineStart < breakLength ? lineStart : from - breakLength;
    if (!leadRunPairsOff(bytes, lineStart, searchFrom, LeadBytesOfWord(scanner))) ++searchFrom;
    const std::size_t found = findLineBreak(bytes, searchFrom, end, scanner);
    return found == kNoLineBreak ? end : found + breakLength;
}

std::size_t countByte(const char* bytes, std::size_t length, char wanted) {
    // Each match is a 1 in its own byte of a running sum, added up every 255
    // words, before a byte of it can overflow.
    constexpr std::uint64_t kLow7 = everyByte(0x7F);
    constexpr std::uint64_t kLowByteOfEachPair = 0x00FF00FF00FF00FFull;
    const std::uint64_t pattern = everyByte(static_cast<unsigned char>(wanted));
    std::size_t count = 0;
    std::size_t at = 0;
    while (length - at >= 8) {
        std::uint64_t sums = 0;
        const std::size_t words = std::min<std::size_t>((length - at) / 8, 255);
        for (std::size_t k = 0; k < words; ++k, at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            const std::uint64_t x = word ^ pattern;
            // 0x80 in each byte of x that is 0: no carry crosses bytes.
            sums += ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
        }
        // Byte sums to 16-bit sums, then those added in the top 16 bits.
        const std::uint64_t pairs = (sums & kLowByteOfEachPair) + (sums >> 8 & kLowByteOfEachPair);
        count += static_cast<std::size_t>(pairs * 0x0001000100010001ull >> 48);
    }
    for (; at < length; ++at) count += bytes[at] == wanted;
    return count;
}
