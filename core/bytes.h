#pragma once

// Word loads at any address, and the comparison of a line's bytes that the
// tables of lines share.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline std::uint64_t load64(const char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline std::uint64_t load32(const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Most lines are short: up to 32 bytes, overlapping loads from both ends
// compare them without a call.
inline bool sameBytes(const char* a, const char* b, std::size_t length) {
    if (length > 32) return std::memcmp(a, b, length) == 0;
    if (length > 16) {
        return ((load64(a) ^ load64(b)) | (load64(a + 8) ^ load64(b + 8)) |
                (load64(a + length - 16) ^ load64(b + length - 16)) | (load64(a + length - 8) ^ load64(b + length - 8))) == 0;
    }
    if (length >= 8) return (load64(a) ^ load64(b)) == 0 && (load64(a + length - 8) ^ load64(b + length - 8)) == 0;
    if (length >= 4) return (load32(a) ^ load32(b)) == 0 && (load32(a + length - 4) ^ load32(b + length - 4)) == 0;
    for (std::size_t k = 0; k < length; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}
