#pragma once

// A UTF-16 file is read as UTF-8 and its kept lines are written back as
// UTF-16, and what comes back must be the file's own bytes, whatever they
// are. So the decoding keeps what UTF-8 has no place for, in forms no valid
// UTF-8 takes, and the encoding turns those forms back into the same bytes:
//
// - a surrogate code unit that is not half of a pair becomes the three bytes
//   it would be were it a character (ED A0 80 .. ED BF BF);
// - an odd byte at the very end becomes FF and then that byte.
//
// Code units and pairs decode to standard UTF-8; U+0000 to a NUL byte.

#include <cstddef>
#include <cstdint>

// Room enough for what decode() writes from `inLength` bytes, whatever the
// decoder carries from before: three bytes a code unit, three for a
// surrogate carried over that turns out alone, and one that decode() may
// write past its last (it writes four bytes at a time).
constexpr std::size_t maxUtf8For(std::size_t inLength) { return 3 * ((inLength + 1) / 2) + 4; }

// Room enough for what finish() writes: a surrogate carried over and an odd byte.
inline constexpr std::size_t kMaxUtf8AtFinish = 5;

// Decodes a UTF-16 text handed over in pieces cut anywhere, even inside a
// code unit or between the halves of a pair.
struct Utf16Decoder {
    bool bigEndian = false;
    std::uint16_t highSurrogate = 0;  // a pair's first half waiting for its second; 0 for none
    bool hasOddByte = false;          // the first byte of a code unit waiting for its second
    unsigned char oddByte = 0;

    // Writes the UTF-8 of the next `inLength` bytes of the text to `out`,
    // which has room for maxUtf8For(inLength), and returns how many bytes it
    // wrote. A code unit or pair the piece leaves unfinished waits for the next.
    std::size_t decode(const char* in, std::size_t inLength, char* out);

    // At the text's end, writes what still waits (at most kMaxUtf8AtFinish
    // bytes) and returns how many; the decoder is then ready for a new text.
    std::size_t finish(char* out);
};

// Room enough for what encodeUtf16 writes from `length` bytes.
constexpr std::size_t maxUtf16For(std::size_t length) { return 2 * length; }

// Writes as UTF-16 the bytes of `in`, whole lines of what a Utf16Decoder
// wrote, and returns how many bytes it wrote: the bytes the decoder read.
// An escaped odd byte (FF and the byte) may be an LF or a NUL: it must stay
// with the FF, so a line goes in with its break. A byte that begins no
// sequence the decoder writes, an FF at the end included, becomes U+FFFD.
std::size_t encodeUtf16(const char* in, std::size_t length, bool bigEndian, char* out);
