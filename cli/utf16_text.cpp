#include "utf16_text.h"

#include <cstring>

// Code units are decoded sixteen at a time where the processor surely can
// (every x86-64 has SSE2), and ASCII is encoded so; elsewhere, or when the
// build asks for the portable way alone (to test it), one by one.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KS_PORTABLE_ONLY)
#define KS_VECTOR_UNITS 1
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char kEscape = 0xFF;  // never in UTF-8: marks a lone byte

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

template <bool kBigEndian>
std::uint32_t unitAt(const unsigned char* at) {
    return kBigEndian ? std::uint32_t{at[0]} << 8 | at[1] : std::uint32_t{at[1]} << 8 | at[0];
}

template <bool kBigEndian>
void putUnit(std::uint32_t unit, unsigned char*& out) {
    out[kBigEndian ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
    out[kBigEndian ? 1 : 0] = static_cast<unsigned char>(unit);
    out += 2;
}

// Three bytes for any unit from U+0800 on, a lone surrogate included.
unsigned char* putThreeBytes(std::uint32_t unit, unsigned char* out) {
    out[0] = static_cast<unsigned char>(0xE0 | unit >> 12);
    out[1] = static_cast<unsigned char>(0x80 | (unit >> 6 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    return out + 3;
}

// The UTF-8 of a unit that is no surrogate, with no branch on its length:
// among ideographs the ASCII of each line break would send such a branch
// the wrong way twice a line. Writes four bytes; returns the end of the
// unit's own.
unsigned char* putPlainUnit(std::uint32_t unit, unsigned char* out) {
    const std::uint32_t two = (0xC0 | unit >> 6) | (0x80 | (unit & 0x3F)) << 8;
    const std::uint32_t three = (0xE0 | unit >> 12) | (0x80 | (unit >> 6 & 0x3F)) << 8 | (0x80 | (unit & 0x3F)) << 16;
    // All ones where the unit takes that many bytes (a choice by ?: the
    // compiler turns into the branches this avoids).
    const std::uint32_t oneByte = 0u - std::uint32_t{unit < 0x80};
    const std::uint32_t threeBytes = 0u - std::uint32_t{unit >= 0x800};
    const std::uint32_t twoBytes = ~(oneByte | threeBytes);
    const std::uint32_t bytes = (unit & oneByte) | (two & twoBytes) | (three & threeBytes);
    out[0] = static_cast<unsigned char>(bytes);
    out[1] = static_cast<unsigned char>(bytes >> 8);
    out[2] = static_cast<unsigned char>(bytes >> 16);
    out[3] = 0;
    return out + 1 + std::size_t{unit >= 0x80} + std::size_t{unit >= 0x800};
}

// Where the UTF-8 goes on, and the high surrogate waiting for its pair (0 for
// none). Passed and returned whole, so both stay in registers: through a
// pointer, every byte written could change them as far as the compiler knows.
struct Decoding {
    unsigned char* out;
    std::uint16_t highSurrogate;
};

// Any unit: a surrogate, or one after a high surrogate that waits.
Decoding decodeAnyUnit(std::uint32_t unit, Decoding decoding) {
    if (decoding.highSurrogate != 0) {
        if (isLowSurrogate(unit)) {
            const std::uint32_t codePoint =
                0x10000 + ((std::uint32_t{decoding.highSurrogate} - 0xD800) << 10) + (unit - 0xDC00);
            unsigned char* out = decoding.out;
            out[0] = static_cast<unsigned char>(0xF0 | codePoint >> 18);
            out[1] = static_cast<unsigned char>(0x80 | (codePoint >> 12 & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (codePoint >> 6 & 0x3F));
            out[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
            return {out + 4, 0};
        }
        decoding = {putThreeBytes(decoding.highSurrogate, decoding.out), 0};
    }
    if (isHighSurrogate(unit)) return {decoding.out, static_cast<std::uint16_t>(unit)};
    if (isLowSurrogate(unit)) return {putThreeBytes(unit, decoding.out), 0};
    return {putPlainUnit(unit, decoding.out), 0};
}

Decoding decodeUnit(std::uint32_t unit, Decoding decoding) {
    if (decoding.highSurrogate == 0 && (unit & 0xF800) != 0xD800) return {putPlainUnit(unit, decoding.out), 0};
    return decodeAnyUnit(unit, decoding);
}

#ifdef KS_VECTOR_UNITS
constexpr std::size_t kRun = 16;  // code units taken together

// The units at `in`, two vectors of eight, in the machine's order.
template <bool kBigEndian>
void loadUnits(const unsigned char* in, __m128i& first, __m128i& second) {
    first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    if constexpr (kBigEndian) {
        first = _mm_or_si128(_mm_slli_epi16(first, 8), _mm_srli_epi16(first, 8));
        second = _mm_or_si128(_mm_slli_epi16(second, 8), _mm_srli_epi16(second, 8));
    }
}

bool noneSet(__m128i bits) { return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) == 0xFFFF; }

// The UTF-8 of four units (no surrogates), as putPlainUnit would: each unit's
// bytes in the low bytes of its 32-bit lane, and its length in `lengths`.
__m128i plainUnitBytes(__m128i units, __m128i& lengths) {
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i last = _mm_or_si128(_mm_and_si128(units, low6), _mm_set1_epi32(0x80));
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(units, 6), low6), _mm_set1_epi32(0x80));
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 6), _mm_set1_epi32(0xC0)), _mm_slli_epi32(last, 8));
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 12), _mm_set1_epi32(0xE0)),
                                       _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
    const __m128i beyondOne = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7F));   // all ones where so
    const __m128i beyondTwo = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7FF));
    lengths = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(1), beyondOne), beyondTwo);
    return _mm_or_si128(_mm_andnot_si128(beyondOne, units),
                        _mm_or_si128(_mm_and_si128(_mm_andnot_si128(beyondTwo, beyondOne), two), _mm_and_si128(beyondTwo, three)));
}

// kRun units at `in` as UTF-8, when all are ASCII, or when none is a
// surrogate and none waits: the mix of ideographs and line breaks of most
// East Asian text. Returns the end of what it wrote, or null for units it
// leaves to decodeUnit.
template <bool kBigEndian>
unsigned char* putUnitsTogether(const unsigned char* in, Decoding decoding) {
    __m128i first;
    __m128i second;
    loadUnits<kBigEndian>(in, first, second);
    unsigned char* out = decoding.out;
    if (noneSet(_mm_and_si128(_mm_or_si128(first, second), _mm_set1_epi16(static_cast<short>(0xFF80))))) {
        // A surrogate that waited is followed by no low one: it goes first.
        if (decoding.highSurrogate != 0) out = putThreeBytes(decoding.highSurrogate, out);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
        return out + kRun;
    }
    const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    if (decoding.highSurrogate != 0 ||
        !noneSet(_mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(first, surrogateBits), surrogate),
                              _mm_cmpeq_epi16(_mm_and_si128(second, surrogateBits), surrogate)))) {
        return nullptr;
    }
    // Each unit's bytes are stored as four, the next unit's overwriting the
    // spare ones: a store and an addition a unit.
    const __m128i zero = _mm_setzero_si128();
    const __m128i quarters[4] = {_mm_unpacklo_epi16(first, zero), _mm_unpackhi_epi16(first, zero),
                                 _mm_unpacklo_epi16(second, zero), _mm_unpackhi_epi16(second, zero)};
    std::uint32_t bytes[kRun];
    std::uint32_t lengths[kRun];
    for (std::size_t quarter = 0; quarter < 4; ++quarter) {
        __m128i quarterLengths;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 4 * quarter), plainUnitBytes(quarters[quarter], quarterLengths));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lengths + 4 * quarter), quarterLengths);
    }
    for (std::size_t unit = 0; unit < kRun; ++unit) {
        std::memcpy(out, &bytes[unit], 4);  // x86 is little-endian: the first byte first
        out += lengths[unit];
    }
    return out;
}
#endif

template <bool kBigEndian>
Decoding decodeUnits(const unsigned char* in, std::size_t units, Decoding decoding) {
    std::size_t unit = 0;
#ifdef KS_VECTOR_UNITS
    for (; units - unit >= kRun; unit += kRun) {
        if (unsigned char* end = putUnitsTogether<kBigEndian>(in + 2 * unit, decoding)) {
            decoding = {end, 0};
        } else {
            for (std::size_t k = 0; k < kRun; ++k) decoding = decodeUnit(unitAt<kBigEndian>(in + 2 * (unit + k)), decoding);
        }
    }
#endif
    for (; unit < units; ++unit) decoding = decodeUnit(unitAt<kBigEndian>(in + 2 * unit), decoding);
    return decoding;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Reads the sequence at `in[at]` (at < length) back into the bytes it was
// decoded from, and returns where the next one starts.
template <bool kBigEndian>
std::size_t encodeSequence(const unsigned char* in, std::size_t at, std::size_t length, unsigned char*& out) {
    const unsigned char lead = in[at];
    const std::size_t left = length - at;
    if (lead < 0x80) {
        putUnit<kBigEndian>(lead, out);
        return at + 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && isContinuation(in[at + 1])) {
        putUnit<kBigEndian>((lead & 0x1Fu) << 6 | (in[at + 1] & 0x3Fu), out);
        return at + 2;
    }
    // Surrogates (ED A0..BF) are taken like any other unit: they stood alone.
    if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && isContinuation(in[at + 1]) && isContinuation(in[at + 2]) &&
        (lead != 0xE0 || in[at + 1] >= 0xA0)) {
        putUnit<kBigEndian>((lead & 0x0Fu) << 12 | (in[at + 1] & 0x3Fu) << 6 | (in[at + 2] & 0x3Fu), out);
        return at + 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4 && left >= 4 && isContinuation(in[at + 1]) && isContinuation(in[at + 2]) &&
        isContinuation(in[at + 3]) && (lead != 0xF0 || in[at + 1] >= 0x90) && (lead != 0xF4 || in[at + 1] < 0x90)) {
        const std::uint32_t codePoint = (lead & 0x07u) << 18 | (in[at + 1] & 0x3Fu) << 12 |
                                        (in[at + 2] & 0x3Fu) << 6 | (in[at + 3] & 0x3Fu);
        putUnit<kBigEndian>(0xD800 + ((codePoint - 0x10000) >> 10), out);
        putUnit<kBigEndian>(0xDC00 + ((codePoint - 0x10000) & 0x3FF), out);
        return at + 4;
    }
    if (lead == kEscape && left >= 2) {
        *out++ = in[at + 1];
        return at + 2;
    }
    putUnit<kBigEndian>(0xFFFD, out);
    return at + 1;
}

#ifdef KS_VECTOR_UNITS
// Sixteen ASCII bytes at `in` as their sixteen code units, if all are ASCII.
template <bool kBigEndian>
bool putAsciiBytes(const unsigned char* in, unsigned char* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(bytes) != 0) return false;
    const __m128i zero = _mm_setzero_si128();
    __m128i* units = reinterpret_cast<__m128i*>(out);
    if constexpr (kBigEndian) {
        _mm_storeu_si128(units, _mm_unpacklo_epi8(zero, bytes));
        _mm_storeu_si128(units + 1, _mm_unpackhi_epi8(zero, bytes));
    } else {
        _mm_storeu_si128(units, _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(units + 1, _mm_unpackhi_epi8(bytes, zero));
    }
    return true;
}
#endif

template <bool kBigEndian>
std::size_t encodeAll(const unsigned char* in, std::size_t length, unsigned char* out) {
    unsigned char* const start = out;
    std::size_t at = 0;
#ifdef KS_VECTOR_UNITS
    constexpr std::size_t kRun = 16;
    while (length - at >= kRun) {
        if (putAsciiBytes<kBigEndian>(in + at, out)) {
            at += kRun;
            out += 2 * kRun;
        } else {
            // Sequences one by one past those bytes, before trying again.
            for (const std::size_t end = at + kRun; at < end;) at = encodeSequence<kBigEndian>(in, at, length, out);
        }
    }
#endif
    while (at < length) at = encodeSequence<kBigEndian>(in, at, length, out);
    return static_cast<std::size_t>(out - start);
}

}  // namespace

std::size_t Utf16Decoder::decode(const char* in, std::size_t inLength, char* out) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in);
    unsigned char* const start = reinterpret_cast<unsigned char*>(out);
    Decoding decoding{start, highSurrogate};
    if (hasOddByte && inLength > 0) {
        const unsigned char unit[2] = {oddByte, bytes[0]};
        decoding = decodeUnit(bigEndian ? unitAt<true>(unit) : unitAt<false>(unit), decoding);
        hasOddByte = false;
        ++bytes;
        --inLength;
    }
    const std::size_t units = inLength / 2;
    decoding = bigEndian ? decodeUnits<true>(bytes, units, decoding) : decodeUnits<false>(bytes, units, decoding);
    highSurrogate = decoding.highSurrogate;
    if (inLength % 2 != 0) {
        hasOddByte = true;
        oddByte = bytes[inLength - 1];
    }
    return static_cast<std::size_t>(decoding.out - start);
}

std::size_t Utf16Decoder::finish(char* out) {
    unsigned char* const start = reinterpret_cast<unsigned char*>(out);
    unsigned char* written = start;
    if (highSurrogate != 0) written = putThreeBytes(highSurrogate, written);
    if (hasOddByte) {
        written[0] = kEscape;
        written[1] = oddByte;
        written += 2;
    }
    highSurrogate = 0;
    hasOddByte = false;
    return static_cast<std::size_t>(written - start);
}

std::size_t encodeUtf16(const char* in, std::size_t length, bool bigEndian, char* out) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in);
    unsigned char* units = reinterpret_cast<unsigned char*>(out);
    return bigEndian ? encodeAll<true>(bytes, length, units) : encodeAll<false>(bytes, length, units);
}
