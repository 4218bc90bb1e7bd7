#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "memory.h"
#include "messages.h"
#include "support/test_fatal_error.h"

namespace {

// The messages must be GBK at run time whatever the compiler's own character
// set; these are the bytes written out independently.
TEST(Messages, AreGbkBytes) {
    EXPECT_EQ(std::string("\xB7\xD6\xC5\xE4 %d \xD7\xD6\xBD\xDA\xC4\xDA\xB4\xE6\xCA\xA7\xB0\xDC!"),
              kMessageAllocationFailed);
    char message[kAllocationMessageCapacity];
    formatAllocationFailure(123456789012u, message);
    EXPECT_EQ(std::string("\xB7\xD6\xC5\xE4 123456789012 \xD7\xD6\xBD\xDA\xC4\xDA\xB4\xE6\xCA\xA7\xB0\xDC!"),
              message);
    formatAllocationFailure(SIZE_MAX, message);
    EXPECT_EQ(std::string("\xB7\xD6\xC5\xE4 ") + std::to_string(SIZE_MAX) +
                  " \xD7\xD6\xBD\xDA\xC4\xDA\xB4\xE6\xCA\xA7\xB0\xDC!",
              message);
}

// A request no allocator can meet reaches fatalError with code 0 and the byte
// count asked for, instead of a null pointer or an exception.
TEST(MemoryDeathTest, FailedAllocationIsFatalWithItsSize) {
    const std::size_t tooMuch = SIZE_MAX / 2;
    std::string expected = "fatalError 0 B7D6C5E420";
    for (char digit : std::to_string(tooMuch)) {
        expected += '3';  // the digits' ASCII codes in hex: 0x30 to 0x39
        expected += digit;
    }
    expected += "20D7D6BDDAC4DAB4E6CAA7B0DC21";
    EXPECT_EXIT(allocateBytes(tooMuch), testing::ExitedWithCode(kFatalErrorExitCode), expected);
}

// A table's buckets are whole cache lines, and a large table's pages can all
// be large ones, only if the table starts at such a boundary; it starts
// empty, whatever the allocator's block held before.
TEST(Memory, TablesStartAlignedAndCleared) {
    constexpr std::size_t kLargePage = std::size_t{1} << 21;
    const std::size_t sizes[] = {1, 64, 4096 + 8, kLargePage - 64, kLargePage, 3 * kLargePage + 64};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        // Blocks of the same size, written and released first, so that the
        // allocator may hand their bytes out again.
        for (int k = 0; k < 2; ++k) std::fill_n(allocateOwnedBytes(size + kLargePage).get(), size + kLargePage, '\xA5');
        const TableBytes table = allocateTableBytes(size);
        const auto start = reinterpret_cast<std::uintptr_t>(table.start);
        EXPECT_EQ(0u, start % (size >= kLargePage ? kLargePage : 64));
        EXPECT_LE(table.storage.get(), table.start);
        EXPECT_EQ(size, static_cast<std::size_t>(std::count(table.start, table.start + size, '\0')));
    }
}

}  // namespace
