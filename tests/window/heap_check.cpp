/*
 * Every form of operator new goes through allocate, which puts a Header before the block and
 * counts it live. Every form of operator delete goes through release, which counts a wrong mark
 * instead of freeing, and otherwise spoils the mark, fills the block and parks the header in a
 * ring of 1024 slots. The header that falls out of the ring is freed. An exclusive SRW lock guards
 * the ring, while both counters are atomics.
 */
#include "heap_check.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Sized and aligned to 16 bytes, so the block starts 16 bytes past malloc's pointer and keeps
// malloc's alignment.
struct alignas(16) Header {
    std::uint64_t mark;
    std::size_t size;
};
constexpr std::uint64_t kLive = 0x4B4F454C42455649;      // arbitrary, unlikely in released memory
constexpr std::uint64_t kReleased = 0xDEADDEADDEADDEAD;

std::atomic<std::size_t> g_invalidReleases{0};
std::atomic<std::size_t> g_liveBlocks{0};

constexpr std::size_t kQuarantine = 1024;
SRWLOCK g_quarantineLock = SRWLOCK_INIT;
Header* g_quarantine[kQuarantine] = {};
std::size_t g_quarantineNext = 0;

void* allocate(std::size_t size) {
    // A zero-byte request still reserves one byte, so each call returns a distinct pointer.
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + (size ? size : 1)));
    if (!header) throw std::bad_alloc();
    header->mark = kLive;
    header->size = size;
    ++g_liveBlocks;
    return header + 1;
}

void release(void* block) noexcept {
    if (!block) return;
    Header* header = static_cast<Header*>(block) - 1;
    if (header->mark != kLive) {
        ++g_invalidReleases;
        return;
    }
    header->mark = kReleased;
    std::memset(block, 0xDD, header->size);
    --g_liveBlocks;
    AcquireSRWLockExclusive(&g_quarantineLock);
    // Until the ring first wraps, this slot holds null, and freeing null does nothing; the free
    // happens after the lock is released.
    Header* oldest = g_quarantine[g_quarantineNext];
    g_quarantine[g_quarantineNext] = header;
    g_quarantineNext = (g_quarantineNext + 1) % kQuarantine;
    ReleaseSRWLockExclusive(&g_quarantineLock);
    std::free(oldest);
}

// Every test of the process must leave the heap sound.
class HeapCheckEnvironment : public testing::Environment {
public:
    void TearDown() override { EXPECT_EQ(0u, invalidReleases()) << "blocks released twice or never allocated"; }
};

const testing::Environment* const g_heapCheck = testing::AddGlobalTestEnvironment(new HeapCheckEnvironment);

}  // namespace

std::size_t invalidReleases() { return g_invalidReleases; }
std::size_t liveBlocks() { return g_liveBlocks; }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Forwards to the nothrow scalar form, so a failed allocation returns null here too.
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
