#include "line_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "prefetch.h"

// Sixteen bytes are compared at once where the processor surely can (every
// x86-64 has SSE2); elsewhere, or when the build asks for the portable way
// alone (to test it), byte by byte.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KS_PORTABLE_ONLY)
#define KS_VECTOR_MASKS 1
#include <emmintrin.h>
#endif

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

// The bulk search, 64 bytes at a time: each byte class of a chunk becomes a
// 64-bit mask (bit i for the chunk's byte i), and the breaks follow from the
// masks by a few word operations, with no branch per byte or per line. Only
// storing the breaks found loops, once per chunk for most.
struct ChunkMasks {
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    std::uint64_t lead = 0;
};

constexpr std::size_t kChunk = 64;

// Which masks a scan needs: CRs only for CR LF breaks, lead bytes only when
// there are any, and then by ranges or, for an odd table, by the table.
enum class LeadTest { none, ranges, table };

// The masks byte by byte: the way every platform has.
template <bool kCrs, LeadTest kLead>
ChunkMasks chunkMasksByteWise(const unsigned char* chunk, const LineScanner& scanner) {
    ChunkMasks masks;
    for (std::size_t i = 0; i < kChunk; ++i) {
        const unsigned char byte = chunk[i];
        masks.lf |= std::uint64_t{byte == kLf} << i;
        if constexpr (kCrs) masks.cr |= std::uint64_t{byte == kCr} << i;
        if constexpr (kLead != LeadTest::none) masks.lead |= std::uint64_t{(*scanner.leadBytes)[byte]} << i;
    }
    return masks;
}

#ifdef KS_VECTOR_MASKS
class VectorClasses {
public:
    explicit VectorClasses(const LineScanner& scanner) : ranges_(scanner.leadRanges.count) {
        for (std::size_t k = 0; k < ranges_ && k < LeadByteRanges::kMost; ++k) {
            first_[k] = _mm_set1_epi8(static_cast<char>(scanner.leadRanges.first[k]));
            span_[k] = _mm_set1_epi8(static_cast<char>(scanner.leadRanges.last[k] - scanner.leadRanges.first[k]));
        }
    }

    template <bool kCrs, LeadTest kLead>
    ChunkMasks of(const unsigned char* chunk, const LineScanner& scanner) const {
        ChunkMasks masks;
        for (std::size_t part = 0; part < kChunk / 16; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * part));
            masks.lf |= bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLf))) << (16 * part);
            if constexpr (kCrs) masks.cr |= bitsOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCr))) << (16 * part);
            if constexpr (kLead == LeadTest::ranges) {
                // A byte is in [first, first + span] when byte - first, unsigned, is at most span.
                __m128i lead = _mm_setzero_si128();
                for (std::size_t k = 0; k < ranges_; ++k) {
                    const __m128i offset = _mm_sub_epi8(bytes, first_[k]);
                    lead = _mm_or_si128(lead, _mm_cmpeq_epi8(_mm_min_epu8(offset, span_[k]), offset));
                }
                masks.lead |= bitsOf(lead) << (16 * part);
            }
        }
        if constexpr (kLead == LeadTest::table) {
            masks.lead = chunkMasksByteWise<false, LeadTest::table>(chunk, scanner).lead;
        }
        return masks;
    }

private:
    static std::uint64_t bitsOf(__m128i matches) {
        return static_cast<std::uint16_t>(_mm_movemask_epi8(matches));
    }

    std::size_t ranges_;
    __m128i first_[LeadByteRanges::kMost] = {};
    __m128i span_[LeadByteRanges::kMost] = {};
};
using ChunkClasses = VectorClasses;
#else
struct ByteWiseClasses {
    explicit ByteWiseClasses(const LineScanner&) {}
    template <bool kCrs, LeadTest kLead>
    ChunkMasks of(const unsigned char* chunk, const LineScanner& scanner) const {
        return chunkMasksByteWise<kCrs, kLead>(chunk, scanner);
    }
};
using ChunkClasses = ByteWiseClasses;
#endif

constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;

// The bytes of a chunk that are the second byte of a character: those just
// after a run of lead bytes of odd length, a run counted from the nearest
// byte that is not a lead byte (which always ends a character) or from the
// scan's start. `oddRunGoesOn` carries, from chunk to chunk, whether the
// last chunk ended inside such a run with an odd count so far.
//
// Adding a run's first bit to the mask clears the run and sets the bit just
// past it. Runs are added in two groups, those starting at even bits and
// those at odd ones, so the parity of where each ends tells its length's.
std::uint64_t secondBytes(std::uint64_t lead, std::uint64_t& oddRunGoesOn) {
    const std::uint64_t starts = lead & ~(lead << 1);
    // A run that goes on from the last chunk counts as starting at an odd bit
    // when its bytes so far were odd in number.
    const std::uint64_t oddStarts = (starts & ~kEvenBits) | (starts & oddRunGoesOn);
    const std::uint64_t evenStarts = starts & ~oddStarts;
    const std::uint64_t pastOdd = lead + oddStarts;
    const std::uint64_t pastEven = lead + evenStarts;
    // A run from the last chunk of odd length that ended with it makes the
    // first byte here a second byte.
    const std::uint64_t second =
        (pastEven & ~lead & ~kEvenBits) | (pastOdd & ~lead & kEvenBits) | (oddRunGoesOn & ~lead & 1);
    // Only a run that reaches the chunk's end carries out of the addition.
    oddRunGoesOn = pastOdd < lead ? 1 : 0;
    return second;
}

// Finds the breaks of [lineStart, end) chunk by chunk, as findLineBreaks
// promises. A scan starts at a line start, a character boundary.
template <bool kCrLf, LeadTest kLead>
std::size_t scanChunks(const unsigned char* bytes, std::size_t lineStart, std::size_t end,
                       const LineScanner& scanner, std::size_t* breaks, std::size_t capacity) {
    const ChunkClasses classes(scanner);
    std::size_t count = 0;
    std::uint64_t crBefore = 0;      // bit 0: the last chunk ended in a CR at a character boundary
    std::uint64_t oddRunGoesOn = 0;  // see secondBytes
    for (std::size_t at = lineStart; at < end; at += kChunk) {
        ChunkMasks masks;
        if (end - at >= kChunk) {
            if (end - at >= kReadAhead + kChunk) prefetch<PrefetchFor::read>(bytes + at + kReadAhead);
            masks = classes.template of<kCrLf, kLead>(bytes + at, scanner);
        } else {
            // The last bytes, padded with NULs: no LF, CR or lead byte.
            unsigned char last[kChunk] = {};
            std::memcpy(last, bytes + at, end - at);
            masks = classes.template of<kCrLf, kLead>(last, scanner);
        }
        std::uint64_t inside = 0;  // bytes inside a character, never a break's
        if constexpr (kLead != LeadTest::none) inside = secondBytes(masks.lead, oddRunGoesOn);
        // The bit of each LF that ends a break.
        std::uint64_t ends;
        if constexpr (kCrLf) {
            const std::uint64_t crs = masks.cr & ~inside;
            ends = masks.lf & (crs << 1 | crBefore);
            crBefore = crs >> 63;
        } else {
            ends = masks.lf & ~inside;
        }
        // A break starts at its CR, just before the LF.
        const std::size_t base = kCrLf ? at - 1 : at;
        if (capacity - count >= kChunk) {
            // Four at a time, past the last found too: those stores land in
            // room the next chunk overwrites, and the loop runs as predicted
            // for most chunks. The count needs no population count, which
            // baseline x86-64 lacks.
            std::size_t* out = breaks + count;
            while (ends) {
                for (std::size_t j = 0; j < 4; ++j) {
                    out[j] = base + static_cast<std::size_t>(std::countr_zero(ends));
                    count += ends != 0;
                    ends &= ends - 1;
                }
                out += 4;
            }
        } else {
            for (; ends && count < capacity; ends &= ends - 1) {
                breaks[count++] = base + static_cast<std::size_t>(std::countr_zero(ends));
            }
            if (count == capacity) return count;
        }
    }
    return count;
}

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
    const bool crLf = scanner.style == LineBreak::crLf;
    if (!scanner.anyLeadByte) {
        return crLf ? scanChunks<true, LeadTest::none>(bytes, lineStart, end, scanner, breaks, capacity)
                    : scanChunks<false, LeadTest::none>(bytes, lineStart, end, scanner, breaks, capacity);
    }
    if (scanner.leadRanges.count <= LeadByteRanges::kMost) {
        return crLf ? scanChunks<true, LeadTest::ranges>(bytes, lineStart, end, scanner, breaks, capacity)
                    : scanChunks<false, LeadTest::ranges>(bytes, lineStart, end, scanner, breaks, capacity);
    }
    return crLf ? scanChunks<true, LeadTest::table>(bytes, lineStart, end, scanner, breaks, capacity)
                : scanChunks<false, LeadTest::table>(bytes, lineStart, end, scanner, breaks, capacity);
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

#ifdef KS_VECTOR_MASKS
ByteCensus takeCensus(const char* bytes, std::size_t length) {
    // 64 bytes a step. Each LF adds 1 to its lane of a running sum (a match
    // is -1, subtracted), four at most a step, added up every 63 steps,
    // before a lane can overflow.
    constexpr std::size_t kStep = 64;
    const __m128i lf = _mm_set1_epi8(kLf);
    const __m128i zero = _mm_setzero_si128();
    __m128i nuls = zero;
    std::uint64_t lineFeeds = 0;
    std::size_t at = 0;
    while (length - at >= kStep) {
        __m128i sums = zero;
        const std::size_t steps = std::min<std::size_t>((length - at) / kStep, 63);
        for (std::size_t k = 0; k < steps; ++k, at += kStep) {
            if (length - at >= kReadAhead) prefetch<PrefetchFor::read>(bytes + at + kReadAhead);
            for (std::size_t part = 0; part < kStep; part += 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + part));
                sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(block, lf));
                nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(block, zero));
            }
        }
        // Lanes to two 64-bit sums, then those two added.
        const __m128i halves = _mm_sad_epu8(sums, zero);
        lineFeeds += static_cast<std::uint64_t>(_mm_cvtsi128_si32(halves)) +
                     static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
    }
    bool hasNul = _mm_movemask_epi8(nuls) != 0;
    for (; at < length; ++at) {
        lineFeeds += bytes[at] == '\n';
        hasNul |= bytes[at] == '\0';
    }
    return {static_cast<std::size_t>(lineFeeds), hasNul};
}
#else
ByteCensus takeCensus(const char* bytes, std::size_t length) {
    // Each LF is a 1 in its own byte of a running sum, added up every 255
    // words, before a byte of it can overflow; NULs leave a top bit each.
    constexpr std::uint64_t kLow7 = everyByte(0x7F);
    constexpr std::uint64_t kLowByteOfEachPair = 0x00FF00FF00FF00FFull;
    const std::uint64_t pattern = everyByte(kLf);
    // The top bit of each byte of x that is 0: no carry crosses bytes.
    const auto zeroBytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
    std::size_t lineFeeds = 0;
    std::uint64_t nuls = 0;
    std::size_t at = 0;
    while (length - at >= 8) {
        std::uint64_t sums = 0;
        const std::size_t words = std::min<std::size_t>((length - at) / 8, 255);
        for (std::size_t k = 0; k < words; ++k, at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            sums += zeroBytes(word ^ pattern) >> 7;
            nuls |= zeroBytes(word);
        }
        // Byte sums to 16-bit sums, then those added in the top 16 bits.
        const std::uint64_t pairs = (sums & kLowByteOfEachPair) + (sums >> 8 & kLowByteOfEachPair);
        lineFeeds += static_cast<std::size_t>(pairs * 0x0001000100010001ull >> 48);
    }
    bool hasNul = nuls != 0;
    for (; at < length; ++at) {
        lineFeeds += bytes[at] == '\n';
        hasNul |= bytes[at] == '\0';
    }
    return {lineFeeds, hasNul};
}
#endif
