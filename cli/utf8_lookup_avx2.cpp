#include "utf8_lookup.h"

// Built with AVX2 enabled where the compiler needs telling. Nothing here may
// run before utf8_check.cpp has seen the processor (and the system) can, so
// this file defines no inline function another file could share: the linker
// might keep this file's copy of it, and that copy could use AVX2 anywhere.
#if defined(__AVX2__) && !defined(KS_PORTABLE_ONLY)
#include <immintrin.h>

namespace {

__m256i tableOf(const char (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

__m256i highNibbles(__m256i bytes) { return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F)); }

struct Tables {
    __m256i highBefore = tableOf(kByHighNibbleBefore);
    __m256i lowBefore = tableOf(kByLowNibbleBefore);
    __m256i high = tableOf(kByHighNibble);
};

// The errors that `bytes` shows, given the 32 bytes before them. A set bit
// anywhere is an error there or in a sequence that began before.
__m256i errorsOf(__m256i bytes, __m256i before, const Tables& tables) {
    // Byte shifts work within each half: the half before the low half comes from `before`.
    const __m256i straddle = _mm256_permute2x128_si256(before, bytes, 0x21);
    const __m256i before1 = _mm256_alignr_epi8(bytes, straddle, 15);
    const __m256i pairErrors = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(tables.highBefore, highNibbles(before1)),
                         _mm256_shuffle_epi8(tables.lowBefore, _mm256_and_si256(before1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(tables.high, highNibbles(bytes)));
    // Where a three- or four-byte lead stands two or three bytes back, the
    // two-continuations bit is right and flips off; missing, it flips on.
    const __m256i thirdByte =
        _mm256_subs_epu8(_mm256_alignr_epi8(bytes, straddle, 14), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourthByte =
        _mm256_subs_epu8(_mm256_alignr_epi8(bytes, straddle, 13), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i mustContinue =
        _mm256_and_si256(_mm256_or_si256(thirdByte, fourthByte), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(mustContinue, pairErrors);
}

std::size_t checkBlocks(const unsigned char* bytes, std::size_t length) {
    const Tables tables;
    const __m256i lastAllowed = _mm256_inserti128_si256(
        _mm256_set1_epi8(-1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastAllowed)), 1);
    __m256i before = _mm256_setzero_si256();
    __m256i unfinished = _mm256_setzero_si256();
    std::size_t at = 0;
    for (; length - at >= 64; at += 64) {
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32));
        __m256i errors;
        if (_mm256_movemask_epi8(_mm256_or_si256(b0, b1)) == 0) {
            // All ASCII: wrong only if the block before left a sequence unfinished.
            errors = unfinished;
        } else {
            errors = _mm256_or_si256(errorsOf(b0, before, tables), errorsOf(b1, b0, tables));
            unfinished = _mm256_subs_epu8(b1, lastAllowed);
        }
        if (!_mm256_testz_si256(errors, errors)) break;
        before = b1;
    }
    return at;
}

}  // namespace

Utf8BlockCheck avx2Utf8BlockCheck() { return &checkBlocks; }
#else
Utf8BlockCheck avx2Utf8BlockCheck() { return nullptr; }
#endif
