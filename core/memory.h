#pragma once

#include <cstddef>
#include <memory>

// Every text and list of the program comes from here. A request the allocator
// cannot meet ends the program through fatalError with the byte count asked
// for, so callers never see a null pointer and no exception is thrown.
// Each program links one definition: default_allocator.cpp, or its own.
void* allocateBytes(std::size_t byteCount);
void releaseBytes(void* block) noexcept;

// Writes "分配 N 字节内存失败!" for `byteCount` into `out` (at least
// kAllocationMessageCapacity bytes). Does not allocate: it runs when memory is
// already exhausted.
inline constexpr std::size_t kAllocationMessageCapacity = 64;
void formatAllocationFailure(std::size_t byteCount, char* out);

// A hint that a large block is worth backing with large pages: a table read
// and written at random, so that fewer accesses miss the address-translation
// cache, or a buffer about to be filled from its start, so that writing it
// takes a fault every 2 MiB, not every page. Where the system cannot, nothing
// is done. Changes nothing else; harmless on a small block.
void adviseLargePages(void* block, std::size_t byteCount) noexcept;

struct ReleaseBytes {
    void operator()(void* block) const noexcept { releaseBytes(block); }
};

// A block of bytes owned through allocateBytes/releaseBytes.
using OwnedBytes = std::unique_ptr<char[], ReleaseBytes>;

inline OwnedBytes allocateOwnedBytes(std::size_t byteCount) {
    return OwnedBytes(static_cast<char*>(allocateBytes(byteCount)));
}

// A table read and written at random, its bytes all 0: `start` is aligned
// to the cache line, and for a table of a large page or more to a large
// page, with the hint that large pages back it (the bytes before `start` are
// never touched and cost no memory). Cleared by the calling thread: the
// system's clearing of fresh pages stalls when several threads first touch
// them at once.
struct TableBytes {
    OwnedBytes storage;
    char* start = nullptr;
};
TableBytes allocateTableBytes(std::size_t byteCount);

// Lets standard containers draw from the same allocator, so their growth
// failing is reported like any other allocation.
template <typename T>
struct CoreAllocator {
    using value_type = T;

    CoreAllocator() noexcept = default;
    template <typename U>
    CoreAllocator(const CoreAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            // Far beyond any allocator: report the largest request we can name.
            allocateBytes(static_cast<std::size_t>(-1));
        }
        return static_cast<T*>(allocateBytes(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept { releaseBytes(block); }

    template <typename U>
    bool operator==(const CoreAllocator<U>&) const noexcept { return true; }
};
