#pragma once

// Telling UTF-8 text from other bytes, on every read of every file: it has to
// keep up with the reads themselves.
//
// Valid UTF-8 here is the strict kind: the shortest form of each character,
// no surrogates (ED A0..ED BF), nothing above U+10FFFF, never C0, C1 or
// F5..FF.

#include <cstddef>

// Whether every byte is below 0x80.
bool isAscii(const char* bytes, std::size_t length);

// The length of the longest prefix made only of whole, valid sequences:
// `length` when all of it is valid. A sequence cut by the end of the bytes
// is not part of the prefix; mayBeUtf8Start tells whether more could finish it.
std::size_t validUtf8Prefix(const char* bytes, std::size_t length);

// Whether 1 to 3 bytes begin a valid sequence without finishing it, so that
// the bytes after them may yet complete it. False for a whole sequence, for
// bytes no sequence begins with, and for lengths 0 and above 3.
bool mayBeUtf8Start(const char* bytes, std::size_t length);

// The ways validUtf8Prefix can go, slowest first. It takes the fastest the
// processor has; tests and benchmarks name one, to check each against the
// others and to see what each is worth.
enum class Utf8Checker {
    portable,  // eight bytes at a time past ASCII, a table walk through the rest
    sse2,      // sixteen bytes at a time past ASCII, the same walk
    ssse3,     // 32 bytes at a time, ASCII or not, by table lookups in vector registers
    avx2,      // 64 bytes at a time, the same way in registers twice as wide
};

bool utf8CheckerAvailable(Utf8Checker checker);

// validUtf8Prefix by the given way, which must be available.
std::size_t validUtf8PrefixUsing(Utf8Checker checker, const char* bytes, std::size_t length);
