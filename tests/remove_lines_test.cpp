#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "lead_bytes.h"
#include "line_list.h"
#include "remove_lines.h"
#include "support/random_text.h"
#include "support/reference.h"
#include "support/removal_cases.h"
#include "support/split_rules.h"
#include "support/visible_bytes.h"
#include "support/weak_index_hash.h"
#include "text.h"

namespace {

using Pieces = std::vector<std::string>;

Pieces piecesOf(const LineList& original, const LineList& removal) {
    Pieces pieces;
    removeLines(original, removal, [&](const char* piece, std::size_t length) {
        EXPECT_EQ(std::strlen(piece), length);
        pieces.emplace_back(piece, length);
    });
    return pieces;
}

std::string show(const Pieces& pieces) {
    std::string out;
    for (const std::string& piece : pieces) out += visibleBytes(piece);
    return out.empty() ? "none" : out;
}

TEST(TextEquals, ComparesRawBytes) {
    const struct {
        const char* left;
        const char* right;
        bool equal;
    } cases[] = {
        {"abc", "abc", true},     {"A", "a", false},      {"a ", "a", false},
        {" a", "a", false},       {"a\t", "a", false},    {"a\r", "a", false},
        {nullptr, "", true},      {nullptr, nullptr, true}, {"", "", true},
        {nullptr, "a", false},    {"ab", "abc", false},   {"\xB0\xA1", "\xB0\xA1", true},
        {"\xB0\xA1", "\xB0\xA2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.equal, textEquals(c.left, c.right))
            << (c.left ? c.left : "(missing)") << " vs " << (c.right ? c.right : "(missing)");
        EXPECT_EQ(c.equal, textEquals(c.right, c.left));
    }
}

TEST(JoinTexts, ConcatenatesAndTreatsMissingAsEmpty) {
    EXPECT_STREQ("a\r\n", joinTexts({"a", "\r\n"}).get());
    EXPECT_STREQ("\r\n", joinTexts({nullptr, "\r\n"}).get());
    EXPECT_STREQ("xyz", joinTexts({"x", nullptr, "", "yz"}).get());
    const OwnedBytes empty = joinTexts({nullptr});
    ASSERT_NE(nullptr, empty.get());  // a fresh text, even when empty
    EXPECT_STREQ("", empty.get());
}

TEST(RemoveLines, RemovalCasesUnderCodePage936) {
    for (const RemovalCase& c : kRemovalCases) {
        SCOPED_TRACE(c.name);
        std::string result;
        for (const std::string& piece :
             piecesOf(splitLines(c.original, gbkLeadBytes()), splitLines(c.removal, gbkLeadBytes()))) {
            result += piece;
        }
        EXPECT_EQ(visibleBytes(c.result), visibleBytes(result));
    }
}

// Lists of thousands of lines, more than the scanner finds in one batch and
// than one block of look-ups, with duplicates. What is kept follows from the
// numbers alone, so a line lost or merged by the split shows. (The index is
// sized for the whole list here; its growth is tested on the index itself.)
TEST(RemoveLines, LargeListsKeepWhatTheirNumbersSay) {
    constexpr int kLines = 3000;
    std::string original;
    std::string removal;
    std::set<int> removed;
    Pieces expected;
    for (int i = 0; i < kLines; ++i) {
        if (i % 3 == 0) {
            removal += std::to_string(i % 500) + "\r\n";
            removed.insert(i % 500);
        }
    }
    for (int i = 0; i < kLines; ++i) {
        const int number = i * 7 % 1000;
        original += std::to_string(number) + "\r\n";
        if (!removed.count(number)) expected.push_back(std::to_string(number) + (i + 1 < kLines ? "\r\n" : ""));
    }
    const LineList originalList = splitLines(original.c_str(), noLeadBytes());
    const LineList removalList = splitLines(removal.c_str(), noLeadBytes());
    ASSERT_EQ(std::size_t{kLines}, originalList.count());
    EXPECT_EQ(show(expected), show(piecesOf(originalList, removalList)));
}

// Random small lists over an alphabet that makes collisions, duplicates,
// empty lines, lone CR and LF and high bytes likely; the fast pass must give
// the pieces of the line-by-line scan, under every table. A second alphabet
// of 8-byte words makes long lines of equal length, which the index keeps by
// address. Every other round the index's hash is weakened, so lines also
// share buckets and hash bits and only their bytes tell them apart.
TEST(RemoveLines, RandomListsAgreeWithScan) {
    const std::string_view shortTokens[] = {"a",    "b",    "ab",   "\r", "\n", "\r\n", "\r\n",
                                            "\r\n", "\x80", "\xB0", "\xFF", " ",  "A"};
    const std::string_view longTokens[] = {"abcdefgh", "abcdefgX", "Xbcdefgh", "\r\n", "\r\n"};
    const struct {
        unsigned seed;
        std::span<const std::string_view> tokens;
        std::size_t maxTokens;
    } alphabets[] = {{2024, shortTokens, 24}, {7, longTokens, 12}};
    for (const auto& alphabet : alphabets) {
        RandomText random(alphabet.seed);
        for (int round = 0; round < 3000; ++round) {
            const WeakIndexHash hash(round % 2 ? (round % 4 == 1 ? 0 : WeakIndexHash::kFewHashes)
                                               : ~std::uint64_t{0});
            const std::string original = random.of(alphabet.tokens, alphabet.maxTokens);
            const std::string removal = random.of(alphabet.tokens, alphabet.maxTokens);
            for (const LeadByteTable* table : everySplitRule()) {
                const LineList originalList = splitLines(original.c_str(), *table);
                const LineList removalList = splitLines(removal.c_str(), *table);
                ASSERT_EQ(show(referenceRemove(originalList, removalList)), show(piecesOf(originalList, removalList)))
                    << "seed " << alphabet.seed << ", round " << round << ": original " << visibleBytes(original)
                    << ", removal " << visibleBytes(removal);
            }
        }
    }
}

}  // namespace
