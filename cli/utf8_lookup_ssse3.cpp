#include "utf8_lookup.h"

// Built with SSSE3 enabled where the compiler needs telling. Nothing here may
// run before utf8_check.cpp has seen the processor has SSSE3, so this file
// defines no inline function another file could share: the linker might
// keep this file's copy of it, and that copy could use SSSE3 anywhere.
#if defined(__SSSE3__) && !defined(KS_PORTABLE_ONLY)
#include <tmmintrin.h>

namespace {

__m128i tableOf(const char (&table)[16]) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table)); }

__m128i highNibbles(__m128i bytes) { return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F)); }

struct Tables {
    __m128i highBefore = tableOf(kByHighNibbleBefore);
    __m128i lowBefore = tableOf(kByLowNibbleBefore);
    __m128i high = tableOf(kByHighNibble);
};

// The errors that `bytes` shows, given the 16 bytes before them. A set bit
// anywhere is an error there or in a sequence that began before.
__m128i errorsOf(__m128i bytes, __m128i before, const Tables& tables) {
    const __m128i before1 = _mm_alignr_epi8(bytes, before, 15);
    const __m128i pairErrors =
        _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(tables.highBefore, highNibbles(before1)),
                                    _mm_shuffle_epi8(tables.lowBefore, _mm_and_si128(before1, _mm_set1_epi8(0x0F)))),
                      _mm_shuffle_epi8(tables.high, highNibbles(bytes)));
    // Where a three- or four-byte lead stands two or three bytes back, the
    // two-continuations bit is right and flips off; missing, it flips on.
    const __m128i thirdByte = _mm_subs_epu8(_mm_alignr_epi8(bytes, before, 14), _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourthByte = _mm_subs_epu8(_mm_alignr_epi8(bytes, before, 13), _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i mustContinue = _mm_and_si128(_mm_or_si128(thirdByte, fourthByte), _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(mustContinue, pairErrors);
}

// Blocks of 32 bytes: with 64, the sixteen registers run out and values
// go to the stack and back.
std::size_t checkBlocks(const unsigned char* bytes, std::size_t length) {
    const Tables tables;
    const __m128i lastAllowed = tableOf(kLastAllowed);
    __m128i before = _mm_setzero_si128();
    __m128i unfinished = _mm_setzero_si128();
    std::size_t at = 0;
    for (; length - at >= 32; at += 32) {
        const __m128i* block = reinterpret_cast<const __m128i*>(bytes + at);
        const __m128i first = _mm_loadu_si128(block);
        const __m128i second = _mm_loadu_si128(block + 1);
        __m128i errors;
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) {
            // All ASCII: wrong only if the block before left a sequence unfinished.
            errors = unfinished;
        } else {
            errors = _mm_or_si128(errorsOf(first, before, tables), errorsOf(second, first, tables));
            unfinished = _mm_subs_epu8(second, lastAllowed);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) != 0xFFFF) break;
        before = second;
    }
    return at;
}

}  // namespace

Utf8BlockCheck ssse3Utf8BlockCheck() { return &checkBlocks; }
#else
Utf8BlockCheck ssse3Utf8BlockCheck() { return nullptr; }
#endif
