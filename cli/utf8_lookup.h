#pragma once

// The vector checks behind validUtf8Prefix, each in a source file of its
// own: only those files are built for processors beyond baseline x86-64,
// and they run only once the processor has been asked.
//
// Each byte pair (the byte before, the byte) is looked up three times by
// nibble: the high and the low nibble of the byte before, and the high
// nibble of the byte. Each table gives, as bits, the kinds of error the
// nibble could be part of; a pair is an error of a kind when all three
// lookups have its bit. Continuation bytes in a row are then checked against
// the lead bytes two and three bytes back.

#include <cstddef>

inline constexpr char kTooShort = 1 << 0;    // a lead byte not followed by a continuation byte
inline constexpr char kTooLong = 1 << 1;     // a continuation byte after an ASCII byte
inline constexpr char kOverlong3 = 1 << 2;   // E0 80..9F
inline constexpr char kTooLarge = 1 << 3;    // F4 90..BF, F5..FF 90..BF
inline constexpr char kSurrogate = 1 << 4;   // ED A0..BF
inline constexpr char kOverlong2 = 1 << 5;   // C0, C1 before a continuation
inline constexpr char kOverlong4OrTooLarge80 = 1 << 6;          // F0 80..8F, F5..FF 80..8F
inline constexpr char kTwoContinuations = static_cast<char>(0x80);  // right only as a third or fourth byte

// kTooShort, kTooLong and kTwoContinuations depend on the high nibbles alone.
inline constexpr char kAnyLowNibble = kTooShort | kTooLong | kTwoContinuations;
inline constexpr char kLowAboveF4 = kAnyLowNibble | kTooLarge | kOverlong4OrTooLarge80;

inline constexpr char kByHighNibbleBefore[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // ASCII
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2,                                 // C_
    kTooShort,                                              // D_
    kTooShort | kOverlong3 | kSurrogate,                    // E_
    kTooShort | kTooLarge | kOverlong4OrTooLarge80,         // F_
};

inline constexpr char kByLowNibbleBefore[16] = {
    kAnyLowNibble | kOverlong3 | kOverlong2 | kOverlong4OrTooLarge80,  // C0, E0, F0
    kAnyLowNibble | kOverlong2,                                        // C1
    kAnyLowNibble, kAnyLowNibble,
    kAnyLowNibble | kTooLarge,                                         // F4
    kLowAboveF4, kLowAboveF4, kLowAboveF4, kLowAboveF4, kLowAboveF4, kLowAboveF4, kLowAboveF4, kLowAboveF4,
    kLowAboveF4 | kSurrogate,                                          // ED
    kLowAboveF4, kLowAboveF4,
};

inline constexpr char kByHighNibble[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // ASCII
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kOverlong4OrTooLarge80,  // 80..8F
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,               // 90..9F
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,               // A0..AF
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,               // B0..BF
    kTooShort, kTooShort, kTooShort, kTooShort,                                       // lead bytes
};

// The largest byte that finishes its sequence by the end of a block when it
// is third, second or last from the end.
inline constexpr char kLastAllowed[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                          static_cast<char>(0xC0 - 1)};

// Checks whole blocks of bytes (32 or 64) from `bytes` on and returns the
// offset of the first block in which an error shows, or of the bytes left
// over when less than a block remains. All before that offset is whole
// valid sequences, but for the last sequence, which may be unfinished.
using Utf8BlockCheck = std::size_t (*)(const unsigned char* bytes, std::size_t length);

// The check by SSSE3 byte shuffles, 16 bytes at once; null when this build has none.
Utf8BlockCheck ssse3Utf8BlockCheck();

// The same by AVX2, 32 bytes at once; null when this build has none.
Utf8BlockCheck avx2Utf8BlockCheck();
