#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "removal_index.h"
#include "support/visible_bytes.h"
#include "support/weak_index_hash.h"

namespace {

std::vector<LineView> viewsOf(const std::vector<std::string>& lines) {
    std::vector<LineView> views;
    for (const std::string& line : lines) views.push_back(LineView{line.data(), line.size()});
    return views;
}

// Numbered lines of three kinds: short ones, longer ones, and ones too long
// for a length code. Every `absentEvery`-th is left out of `held`, for `absent`.
struct HeldAndAbsent {
    std::vector<std::string> held;
    std::vector<std::string> absent;
};

HeldAndAbsent numberedLines(int count, int absentEvery) {
    const std::string stems[] = {"#", "a line of some length #", std::string(300, 'r')};
    HeldAndAbsent lines;
    for (int i = 0; i < count; ++i) {
        (i % absentEvery == absentEvery - 1 ? lines.absent : lines.held).push_back(stems[i % 3] + std::to_string(i));
    }
    return lines;
}

// Asks for every line through contains and through containsEach, which take
// different paths for long lines.
void expectFound(const RemovalIndex& index, const std::vector<std::string>& lines, bool expected) {
    const std::vector<LineView> views = viewsOf(lines);
    std::vector<unsigned char> inList(views.size(), 2);
    index.containsEach(views.data(), views.size(), inList.data());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(expected, index.contains(lines[k].data(), lines[k].size())) << visibleBytes(lines[k]);
        EXPECT_EQ(expected ? 1 : 0, inList[k]) << "containsEach: " << visibleBytes(lines[k]);
    }
}

// Lines that differ only in their last byte, at lengths around the longest a
// slot can tell (254; longer lines share one length code and go to records):
// each must tell the other apart whichever of the two is in the index, and a
// line that is a prefix of a held one is not held.
TEST(RemovalIndex, LinesAroundTheLengthBoundaryDifferInTheirLastByte) {
    const std::uint64_t masks[] = {~std::uint64_t{0}, 0};
    for (const std::uint64_t mask : masks) {
        const WeakIndexHash hash(mask);
        for (const std::size_t length : {1, 2, 8, 253, 254, 255, 256, 300}) {
            const std::string stem(length - 1, 'k');
            // Pairs whose last bytes differ in one bit, and in bits a length
            // packed over the last byte would hide (a 0x71, 0x01 0x10).
            const struct {
                std::string held;
                std::string other;
            } cases[] = {{stem + "a", stem + "b"}, {stem + "b", stem + "a"},       {stem + "a", stem + "q"},
                         {stem + "q", stem + "a"}, {stem + "\x01", stem + "\x10"}, {stem + "\x10", stem + "\x01"},
                         {stem + "\x01", stem + "\xFF"}, {stem + "\xFF", stem + "\x01"}};
            for (const auto& c : cases) {
                SCOPED_TRACE("length " + std::to_string(length) + ", mask " + std::to_string(mask) + ", held " +
                             visibleBytes(c.held));
                RemovalIndex index(1);
                index.add(c.held.data(), c.held.size());
                expectFound(index, {c.held}, true);
                expectFound(index, {c.other, stem, stem + c.held.back() + "a"}, false);
            }
        }
    }
}

// Lines of one length that differ in one byte, wherever it stands, are told
// apart by their bytes alone: with every hash bit masked away, the byte
// comparison decides, whichever loads it makes for the length.
TEST(RemovalIndex, LinesThatDifferInOneByteAnywhereAreToldApart) {
    const WeakIndexHash hash(0);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 1; length <= 40; ++length) lengths.push_back(length);
    lengths.insert(lengths.end(), {63, 64, 65, 254, 255, 300});
    for (const std::size_t length : lengths) {
        const std::string held(length, 'k');
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = held;
            other[at] = 'j';
            SCOPED_TRACE("length " + std::to_string(length) + ", differing at " + std::to_string(at));
            RemovalIndex index(1);
            index.add(held.data(), held.size());
            expectFound(index, {other}, false);
            index.add(other.data(), other.size());
            EXPECT_EQ(2u, index.size());
            expectFound(index, {held, other}, true);
        }
    }
}

// Lines whose hashes collide on purpose: long ones of one length share their
// hash bits too, so only their bytes tell them apart, on insertion (a
// distinct line is not a duplicate) and on look-up (an absent line is not
// found).
TEST(RemovalIndex, CollidingLinesAreToldApartByTheirBytes) {
    const std::uint64_t masks[] = {0, WeakIndexHash::kFewHashes};
    for (const std::uint64_t mask : masks) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        const WeakIndexHash hash(mask);
        std::vector<std::string> held;
        std::vector<std::string> absent;
        for (int i = 0; i < 300; ++i) {
            const std::string number = std::to_string(10000 + i);
            // 24 bytes, 6 bytes and 0 to 7 bytes: long and short mixed.
            (i % 2 ? absent : held).push_back("a long line, number " + number.substr(1));
            (i % 3 ? held : absent).push_back(std::string("s") + number);
            if (i < 8) (i % 2 ? absent : held).push_back(std::string(static_cast<std::size_t>(i), 'z'));
        }
        const std::vector<LineView> views = viewsOf(held);
        RemovalIndex index(held.size());
        index.add(views.data(), views.size());
        ASSERT_EQ(held.size(), index.size());
        // Duplicates, in a batch and one by one, add nothing.
        index.add(views.data(), views.size());
        for (const std::string& line : held) index.add(line.data(), line.size());
        EXPECT_EQ(held.size(), index.size());
        expectFound(index, held, true);
        expectFound(index, absent, false);
    }
}

// The index grows past the size it was made for, line by line and a batch at
// a time, and loses nothing on the way.
TEST(RemovalIndex, GrowsPastItsFirstSize) {
    const std::uint64_t masks[] = {~std::uint64_t{0}, WeakIndexHash::kFewHashes};
    for (const std::uint64_t mask : masks) {
        const WeakIndexHash hash(mask);
        const auto [held, absent] = numberedLines(2000, 5);
        const std::vector<LineView> views = viewsOf(held);
        for (const std::size_t expectedLines : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE("mask " + std::to_string(mask) + ", expected lines " + std::to_string(expectedLines));
            RemovalIndex byLine(expectedLines);
            for (const std::string& line : held) byLine.add(line.data(), line.size());
            RemovalIndex byBatch(expectedLines);
            for (std::size_t at = 0; at < views.size(); at += 100) byBatch.add(views.data() + at, 100);
            for (const RemovalIndex* index : {&byLine, &byBatch}) {
                EXPECT_EQ(held.size(), index->size());
                expectFound(*index, held, true);
                expectFound(*index, absent, false);
            }
        }
    }
}

// From its smallest table, one bucket, line by line and in batches of
// uneven sizes, through every doubling: each time the lines it holds have
// doubled, it holds exactly the distinct lines added so far, as a std::set
// of them does, and none of the lines still to come that are not among
// them. Duplicates come along; under a hash that crowds lines into a few
// homes they collide in bucket and hash bits, and the empty line, which
// has no slot, is among them. So many lines with the real hash that a
// table grown by less than doubling each time takes minutes, not a second.
TEST(RemovalIndex, GrowsFromItsSmallestSizeThroughEveryDoubling) {
    const struct {
        const char* name;
        std::uint64_t mask;
        std::size_t count;
        bool emptyLine;
    } shapes[] = {
        {"real hash", ~std::uint64_t{0}, 300000, false},
        {"few homes", WeakIndexHash::kFewHashes, 3000, true},
    };
    for (const auto& shape : shapes) {
        const WeakIndexHash hash(shape.mask);
        // Made before any is added: the index points into them. Every
        // fifth repeats an earlier line; one in fifty is long enough for a record.
        std::vector<std::string> lines(shape.count);
        for (std::size_t i = 0; i < shape.count; ++i) {
            if (shape.emptyLine && i == 3) continue;
            if (i % 5 == 4) {
                lines[i] = lines[i / 2];
            } else {
                lines[i] = (i % 50 == 0 ? std::string(300, 'r') : i % 2 ? "#" : "a line of some length #") +
                           std::to_string(i);
            }
        }
        const std::vector<LineView> views = viewsOf(lines);
        for (const bool inBatches : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (inBatches ? ", in batches" : ", line by line"));
            RemovalIndex index(0);
            std::set<std::string> model;
            std::size_t nextCheck = 1;
            for (std::size_t at = 0; at < shape.count;) {
                const std::size_t count = inBatches ? std::min(shape.count - at, 1 + at % 37) : 1;
                if (inBatches) {
                    index.add(views.data() + at, count);
                } else {
                    index.add(lines[at].data(), lines[at].size());
                }
                model.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                             lines.begin() + static_cast<std::ptrdiff_t>(at + count));
                at += count;
                if (model.size() < nextCheck && at < shape.count) continue;
                while (nextCheck <= model.size()) nextCheck *= 2;

                ASSERT_EQ(model.size(), index.size()) << "after " << at << " lines";
                for (const std::string& line : model) {
                    ASSERT_TRUE(index.contains(line.data(), line.size())) << "after " << at << " lines: " << visibleBytes(line);
                }
                const std::size_t aheadEnd = std::min(shape.count, at + model.size());
                std::vector<unsigned char> inList(aheadEnd - at);
                index.containsEach(views.data() + at, inList.size(), inList.data());
                for (std::size_t k = at; k < aheadEnd; ++k) {
                    const bool held = model.count(lines[k]) != 0;
                    ASSERT_EQ(held, index.contains(lines[k].data(), lines[k].size()))
                        << "after " << at << " lines: " << visibleBytes(lines[k]);
                    ASSERT_EQ(held ? 1 : 0, inList[k - at]) << "containsEach, after " << at << " lines: " << visibleBytes(lines[k]);
                }
            }
        }
    }
}

// Lines added on several threads, each taking pieces of them, are found just
// as lines added in turn are: the table's regions, their locks and the lines
// set aside at a region's end lose none and invent none. Enough lines for
// several regions; a hash that crowds homes together makes searches cross
// them; as many pieces as threads, more, and fewer.
TEST(RemovalIndex, AddingOnSeveralThreadsLosesNothing) {
    constexpr std::uint64_t kCrowdedHomes = 0xFC00000000000000ull;  // 64 homes, no hash bits in a slot
    const std::uint64_t masks[] = {~std::uint64_t{0}, kCrowdedHomes};
    auto [held, absent] = numberedLines(20000, 4);
    held.push_back("");  // the empty line has no slot
    const std::size_t distinct = held.size();
    for (int i = 0; i < 2000; ++i) held.push_back(held[static_cast<std::size_t>(i) * 7]);  // duplicates across parts
    const std::vector<LineView> views = viewsOf(held);
    for (const std::uint64_t mask : masks) {
        const WeakIndexHash hash(mask);
        const struct {
            std::size_t threads;
            std::size_t pieces;
        } shapes[] = {{1, 1}, {1, 5}, {2, 2}, {3, 11}, {8, 8}, {8, 3}};
        for (const auto [threads, pieces] : shapes) {
            SCOPED_TRACE("mask " + std::to_string(mask) + ", threads " + std::to_string(threads) + ", pieces " +
                         std::to_string(pieces));
            // Sized for the lines, and for far fewer: those beyond its room wait.
            RemovalIndex index(threads == 3 ? 100 : views.size());
            index.addInParallel(threads, pieces, [&](std::size_t piece, RemovalIndex::AddBatch add) {
                // Uneven pieces, handed over in uneven batches.
                const std::size_t from = views.size() * piece / pieces;
                const std::size_t to = views.size() * (piece + 1) / pieces;
                for (std::size_t at = from; at < to; at += 1 + piece * 97) {
                    add(views.data() + at, std::min(to - at, 1 + piece * 97));
                }
            });
            EXPECT_EQ(distinct, index.size());
            expectFound(index, held, true);
            expectFound(index, absent, false);
        }
    }
}

}  // namespace
