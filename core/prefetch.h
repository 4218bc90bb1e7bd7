#pragma once

// Asks for the cache line at `address` ahead of its use. Only a hint: where
// the compiler offers no prefetch, the same results come, later.
#ifdef __has_builtin
#if __has_builtin(__builtin_prefetch)
#define KS_HAS_PREFETCH 1
#endif
#endif

enum class PrefetchFor { read, write };

template <PrefetchFor use>
inline void prefetch(const void* address) {
#ifdef KS_HAS_PREFETCH
    __builtin_prefetch(address, use == PrefetchFor::write ? 1 : 0);
#else
    static_cast<void>(address);
#endif
}

// Sequential reads that run ahead of the processor's own prefetch, which
// stops at the end of every 4 KiB page: asked for this far ahead, the next
// page's translation and first lines are on their way before they are
// needed. (Half a page measured as well as a whole one, a quarter worse.)
inline constexpr unsigned kReadAhead = 2048;
