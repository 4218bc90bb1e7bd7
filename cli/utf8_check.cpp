#include "utf8_check.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "utf8_lookup.h"

// Sixteen bytes are tested at once where the processor surely can (every
// x86-64 has SSE2); the portable way is built everywhere, so that tests
// compare the two.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KS_PORTABLE_ONLY)
#define KS_VECTOR_BYTES 1
#include <emmintrin.h>
#endif

namespace {

// A walk through UTF-8 one byte at a time, as a table of rows, one row for
// each byte value. The state is how far to shift the row to find the next
// state, so one step is a load that depends only on the byte and a shift:
// the steps of a run wait on each other for one shift each.
enum Utf8State : unsigned {
    kError = 0,       // absorbing: every row has it at bits 0..5
    kAccept = 6,      // between sequences
    kNeed1 = 12,      // one continuation byte to go
    kNeed2 = 18,
    kNeed3 = 24,
    kAfterE0 = 30,    // the next byte A0..BF, or the form was overlong
    kAfterED = 36,    // the next byte 80..9F, or it is a surrogate
    kAfterF0 = 42,    // the next byte 90..BF, or the form was overlong
    kAfterF4 = 48,    // the next byte 80..8F, or it is above U+10FFFF
};

constexpr unsigned kStateBits = 63;

constexpr unsigned nextState(unsigned state, unsigned byte) {
    const bool low80 = byte >= 0x80 && byte <= 0x8F;
    const bool low90 = byte >= 0x90 && byte <= 0x9F;
    const bool highA0 = byte >= 0xA0 && byte <= 0xBF;
    if (low80 || low90 || highA0) {
        switch (state) {
            case kNeed1: return kAccept;
            case kNeed2: return kNeed1;
            case kNeed3: return kNeed2;
            case kAfterE0: return highA0 ? kNeed1 : kError;
            case kAfterED: return highA0 ? kError : kNeed1;
            case kAfterF0: return low80 ? kError : kNeed2;
            case kAfterF4: return low80 ? kNeed2 : kError;
            default: return kError;
        }
    }
    if (state != kAccept) return kError;
    if (byte < 0x80) return kAccept;
    if (byte >= 0xC2 && byte <= 0xDF) return kNeed1;
    if (byte == 0xE0) return kAfterE0;
    if (byte == 0xED) return kAfterED;
    if (byte >= 0xE1 && byte <= 0xEF) return kNeed2;
    if (byte == 0xF0) return kAfterF0;
    if (byte >= 0xF1 && byte <= 0xF3) return kNeed3;
    if (byte == 0xF4) return kAfterF4;
    return kError;  // C0, C1, F5..FF
}

constexpr std::array<std::uint64_t, 256> makeUtf8Rows() {
    std::array<std::uint64_t, 256> rows{};
    constexpr unsigned kStates[] = {kError, kAccept, kNeed1, kNeed2, kNeed3, kAfterE0, kAfterED, kAfterF0, kAfterF4};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (const unsigned state : kStates) rows[byte] |= std::uint64_t{nextState(state, byte)} << state;
    }
    return rows;
}

constexpr std::array<std::uint64_t, 256> kUtf8Rows = makeUtf8Rows();

// Only the low six bits of a state count: the shift takes them alone, and
// the bits above are the rest of the row.
inline std::uint64_t step(std::uint64_t state, unsigned char byte) {
    return kUtf8Rows[byte] >> (state & kStateBits);
}

// The exact answer from `start`, a sequence's first byte in valid text,
// byte by byte: what the fast ways fall back on at an error and for the
// last bytes.
std::size_t validFrom(const unsigned char* bytes, std::size_t start, std::size_t length) {
    std::uint64_t state = kAccept;
    std::size_t lastWhole = start;
    for (std::size_t at = start; at < length; ++at) {
        state = step(state, bytes[at]);
        const auto now = static_cast<unsigned>(state & kStateBits);
        if (now == kError) break;
        if (now == kAccept) lastWhole = at + 1;
    }
    return lastWhole;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Where the sequence that holds the byte before `checked` begins, given that
// what lies before `checked` is valid but for its last sequence, which may
// be unfinished. A whole sequence starts over harmlessly.
std::size_t sequenceStartBefore(const unsigned char* bytes, std::size_t checked) {
    std::size_t start = checked;
    while (start > 0 && checked - start < 3 && isContinuation(bytes[start - 1])) --start;
    if (start > 0 && bytes[start - 1] >= 0xC0) return start - 1;
    return start;
}

constexpr std::uint64_t kTopBits = 0x8080808080808080ull;

std::uint64_t loadWord(const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

bool wordsAreAscii(const unsigned char* bytes, std::size_t length) {
    std::size_t at = 0;
    for (; length - at >= 32; at += 32) {
        const std::uint64_t any = loadWord(bytes + at) | loadWord(bytes + at + 8) | loadWord(bytes + at + 16) |
                                  loadWord(bytes + at + 24);
        if (any & kTopBits) return false;
    }
    std::uint64_t any = 0;
    for (; length - at >= 8; at += 8) any |= loadWord(bytes + at);
    for (; at < length; ++at) any |= bytes[at];
    return (any & kTopBits) == 0;
}

// The table walk over chunks of kChunk bytes, skipping a chunk of ASCII
// between sequences with one test. The state is looked at once a chunk: an
// error stays one. Returns where the exact walk must go on from the
// sequence before: the chunk in which an error showed, or the last bytes.
template <std::size_t kChunk, typename ChunkIsAscii>
std::size_t walkChunks(const unsigned char* bytes, std::size_t length, ChunkIsAscii chunkIsAscii) {
    std::uint64_t state = kAccept;
    std::size_t at = 0;
    for (; length - at >= kChunk; at += kChunk) {
        if ((state & kStateBits) == kAccept && chunkIsAscii(bytes + at)) continue;
        std::uint64_t next = state;
        for (std::size_t k = 0; k < kChunk; ++k) next = step(next, bytes[at + k]);
        if ((next & kStateBits) == kError) break;
        state = next;
    }
    return at;
}

std::size_t walkWords(const unsigned char* bytes, std::size_t length) {
    return walkChunks<8>(bytes, length, [](const unsigned char* chunk) { return (loadWord(chunk) & kTopBits) == 0; });
}

#ifdef KS_VECTOR_BYTES
int topBitsOf(const unsigned char* at) {
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

bool vectorsAreAscii(const unsigned char* bytes, std::size_t length) {
    std::size_t at = 0;
    for (; length - at >= 64; at += 64) {
        const __m128i* block = reinterpret_cast<const __m128i*>(bytes + at);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                         _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        if (_mm_movemask_epi8(any) != 0) return false;
    }
    for (; length - at >= 16; at += 16) {
        if (topBitsOf(bytes + at) != 0) return false;
    }
    return wordsAreAscii(bytes + at, length - at);
}

std::size_t walkVectors(const unsigned char* bytes, std::size_t length) {
    return walkChunks<16>(bytes, length, [](const unsigned char* chunk) { return topBitsOf(chunk) == 0; });
}
#endif

// Asked once: the answer holds for the run.
struct ProcessorFeatures {
    bool ssse3 = false;
    bool avx2 = false;  // and the system saves its registers
};

ProcessorFeatures askProcessor() {
    ProcessorFeatures features;
#if defined(KS_VECTOR_BYTES) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    features.ssse3 = __builtin_cpu_supports("ssse3");
    features.avx2 = __builtin_cpu_supports("avx2");
#endif
    return features;
}

// The block check a checker runs, if this build and this processor have it.
Utf8BlockCheck blockCheckOf(Utf8Checker checker) {
    static const ProcessorFeatures features = askProcessor();
    if (checker == Utf8Checker::ssse3 && features.ssse3) return ssse3Utf8BlockCheck();
    if (checker == Utf8Checker::avx2 && features.avx2) return avx2Utf8BlockCheck();
    return nullptr;
}

Utf8Checker fastestChecker() {
    for (const Utf8Checker checker : {Utf8Checker::avx2, Utf8Checker::ssse3}) {
        if (blockCheckOf(checker)) return checker;
    }
#ifdef KS_VECTOR_BYTES
    return Utf8Checker::sse2;
#else
    return Utf8Checker::portable;
#endif
}

}  // namespace

bool isAscii(const char* bytes, std::size_t length) {
    const unsigned char* unsignedBytes = reinterpret_cast<const unsigned char*>(bytes);
#ifdef KS_VECTOR_BYTES
    return vectorsAreAscii(unsignedBytes, length);
#else
    return wordsAreAscii(unsignedBytes, length);
#endif
}

bool utf8CheckerAvailable(Utf8Checker checker) {
    switch (checker) {
        case Utf8Checker::portable: return true;
#ifdef KS_VECTOR_BYTES
        case Utf8Checker::sse2: return true;
#endif
        case Utf8Checker::ssse3:
        case Utf8Checker::avx2: return blockCheckOf(checker) != nullptr;
        default: return false;
    }
}

std::size_t validUtf8PrefixUsing(Utf8Checker checker, const char* bytes, std::size_t length) {
    const unsigned char* unsignedBytes = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t checked = 0;
    switch (checker) {
        case Utf8Checker::portable: checked = walkWords(unsignedBytes, length); break;
#ifdef KS_VECTOR_BYTES
        case Utf8Checker::sse2: checked = walkVectors(unsignedBytes, length); break;
#endif
        case Utf8Checker::ssse3:
        case Utf8Checker::avx2: checked = blockCheckOf(checker)(unsignedBytes, length); break;
        default: break;
    }
    return validFrom(unsignedBytes, sequenceStartBefore(unsignedBytes, checked), length);
}

std::size_t validUtf8Prefix(const char* bytes, std::size_t length) {
    static const Utf8Checker fastest = fastestChecker();
    return validUtf8PrefixUsing(fastest, bytes, length);
}

bool mayBeUtf8Start(const char* bytes, std::size_t length) {
    if (length == 0 || length > 3) return false;
    std::uint64_t state = kAccept;
    for (std::size_t at = 0; at < length; ++at) state = step(state, static_cast<unsigned char>(bytes[at]));
    const auto last = static_cast<unsigned>(state & kStateBits);
    return last != kError && last != kAccept;
}
