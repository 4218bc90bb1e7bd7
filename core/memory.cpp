/*
 * Builds the message for a failed allocation and places and clears large tables.
 * allocateTableBytes asks for extra bytes so an aligned start fits inside the block, hints large
 * pages for that aligned range, then zeroes it on the calling thread.
 */
#include "memory.h"

#include <charconv>
#include <cstring>

#include "fatal_error.h"
#include "messages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

// Splits the pattern at its "%d": the text before it, then the count written by to_chars, then the
// rest; `end` keeps one byte for the closing NUL.
void formatAllocationFailure(std::size_t byteCount, char* out) {
    char* const end = out + kAllocationMessageCapacity - 1;
    const char* pattern = kMessageAllocationFailed;
    const char* hole = std::strstr(pattern, "%d");
    char* at = out;
    const std::size_t headLength = static_cast<std::size_t>(hole - pattern);
    std::memcpy(at, pattern, headLength);
    at += headLength;
    at = std::to_chars(at, end, byteCount).ptr;
    const char* tail = hole + 2;
    const std::size_t tailLength = std::strlen(tail);
    std::memcpy(at, tail, tailLength);
    at[tailLength] = '\0';
}

void adviseLargePages(void* block, std::size_t byteCount) noexcept {
#ifdef __linux__
    // Only whole large pages inside the block can be backed by one; the
    // system then backs them on their first touch. Elsewhere nothing is done:
    // Windows grants large pages only to a privileged account.
    constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    // Rounds the start up and the end down to 2 MiB. Example: begin 0x1FF000 and 0x401000 bytes
    // give 0x200000 to 0x600000, so 4 MiB is advised.
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + byteCount) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    static_cast<void>(block);
    static_cast<void>(byteCount);
#endif
}

TableBytes allocateTableBytes(std::size_t byteCount) {
    constexpr std::size_t kCacheLine = 64;
    constexpr std::size_t kLargePage = std::size_t{1} << 21;
    const std::size_t alignment = byteCount >= kLargePage ? kLargePage : kCacheLine;
    TableBytes table{allocateOwnedBytes(byteCount + alignment - 1), nullptr};
    const auto begin = reinterpret_cast<std::uintptr_t>(table.storage.get());
    // The final modulo gives offset 0 when the block is already aligned. Example: begin % 64 == 10
    // moves the start 54 bytes on.
    table.start = table.storage.get() + (alignment - begin % alignment) % alignment;
    adviseLargePages(table.start, byteCount);
    std::memset(table.start, 0, byteCount);
    return table;
}
