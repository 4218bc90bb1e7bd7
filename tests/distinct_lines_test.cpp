// The keys kept so far, for --unique: the first of equal keys is kept
// whatever the hash makes of them and however the batches are shared out
// among threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "distinct_lines.h"
#include "support/random_text.h"
#include "support/weak_index_hash.h"

namespace {

struct Batch {
    std::vector<LineView> keys;
    std::vector<unsigned char> removed;  // 1: removed before the keys are asked
};

// Keys of every kind the store keeps differently: empty, short, sharing a
// start, and too long for a one-byte length; each appears up to three times
// in a random order, some of them already removed.
std::vector<std::string> keysWithRepeats(RandomText& random, std::size_t distinct) {
    std::vector<std::string> keys;
    for (std::size_t k = 0; k < distinct; ++k) {
        std::string key = k == 0 ? "" : "key " + std::to_string(k);
        if (k % 7 == 3) key = std::string(300, 'x') + key;
        for (unsigned copies = 1 + random.next() % 3; copies > 0; --copies) keys.push_back(key);
    }
    for (std::size_t k = keys.size(); k > 1; --k) std::swap(keys[k - 1], keys[random.next() % k]);
    return keys;
}

// The batches of `keys`, of random sizes, 0 among them.
std::vector<Batch> batchesOf(RandomText& random, const std::vector<std::string>& keys) {
    std::vector<Batch> batches;
    for (std::size_t at = 0; at < keys.size();) {
        Batch& batch = batches.emplace_back();
        for (std::size_t size = random.next() % 40; size > 0 && at < keys.size(); --size, ++at) {
            batch.keys.push_back(LineView{keys[at].data(), keys[at].size()});
            batch.removed.push_back(random.next() % 5 == 0 ? 1 : 0);
        }
    }
    return batches;
}

// What --unique leaves: a key not removed goes when it was kept before.
std::vector<std::vector<unsigned char>> expectedOf(const std::vector<Batch>& batches) {
    std::set<std::string> kept;
    std::vector<std::vector<unsigned char>> expected;
    for (const Batch& batch : batches) {
        std::vector<unsigned char>& removed = expected.emplace_back(batch.removed);
        for (std::size_t k = 0; k < batch.keys.size(); ++k) {
            if (removed[k]) continue;
            removed[k] = kept.insert(std::string(batch.keys[k].bytes, batch.keys[k].length)).second ? 0 : 1;
        }
    }
    return expected;
}

TEST(DistinctLines, FirstOfEqualKeysIsKeptOnAnyNumberOfThreadsUnderAnyHash) {
    // 0: every key in one bucket of one part with the same hash bits.
    const std::uint64_t masks[] = {~std::uint64_t{0}, WeakIndexHash::kFewHashes, 0};
    RandomText random(20);
    for (const std::uint64_t mask : masks) {
        const WeakIndexHash hash(mask);
        const std::vector<std::string> keys = keysWithRepeats(random, mask == 0 ? 600 : 6000);
        const std::vector<Batch> batches = batchesOf(random, keys);
        const std::vector<std::vector<unsigned char>> expected = expectedOf(batches);
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE("mask " + std::to_string(mask) + ", " + std::to_string(threads) + " threads");
            // Each thread takes the next batch as it comes free, as the
            // workers on the original's blocks do.
            DistinctLines distinct;
            std::vector<std::vector<unsigned char>> removed;
            for (const Batch& batch : batches) removed.push_back(batch.removed);
            std::atomic<std::size_t> next{0};
            std::atomic<std::size_t> repeats{0};
            const auto work = [&] {
                for (std::size_t turn; (turn = next.fetch_add(1)) < batches.size();) {
                    repeats += distinct.markRepeats(batches[turn].keys.data(), batches[turn].keys.size(),
                                                    removed[turn].data(), turn);
                }
            };
            std::vector<std::thread> started;
            for (unsigned k = 1; k < threads; ++k) started.emplace_back(work);
            work();
            for (std::thread& thread : started) thread.join();
            for (std::size_t b = 0; b < batches.size(); ++b) {
                for (std::size_t k = 0; k < batches[b].keys.size(); ++k) {
                    ASSERT_EQ(expected[b][k], removed[b][k])
                        << "batch " << b << ", key " << k << ": '"
                        << std::string(batches[b].keys[k].bytes, batches[b].keys[k].length) << "'";
                }
            }
            std::size_t keptBefore = 0;
            std::size_t removedBefore = 0;
            for (std::size_t b = 0; b < batches.size(); ++b) {
                for (std::size_t k = 0; k < batches[b].keys.size(); ++k) {
                    keptBefore += expected[b][k] == 0 ? 1 : 0;
                    removedBefore += batches[b].removed[k];
                }
            }
            EXPECT_EQ(keptBefore, distinct.size());
            EXPECT_EQ(keys.size() - keptBefore - removedBefore, repeats.load());
        }
    }
}

// Key k: the empty key first, then numbered keys, every third of a length
// around 255, where the store's one length byte gives way to a longer
// length, and now and then one too long to share a store's block, some
// longer than a whole block. The keys fill several blocks.
std::string keyNumbered(std::size_t k) {
    if (k == 0) return "";
    const std::string number = "key " + std::to_string(k);
    if (k % 1000 == 500) return std::string(k % 2000 == 500 ? 70000 : 1100000, 'y') + number;
    constexpr std::size_t kLengths[] = {254, 255, 256, 300};
    return k % 3 == 0 ? std::string(kLengths[k / 3 % 4] - number.size(), 'x') + number : number;
}

// A batch too large for a part's table makes it grow: the keys kept before
// are still known, wherever they lie in the store.
TEST(DistinctLines, KeysKeptBeforeAPartGrowsAreStillRepeats) {
    const WeakIndexHash onePart(0xFFFFFFFF000000FFull);  // no bits 8 to 31: every key in one part
    constexpr std::size_t kOutgrowing = 20000;           // more than a part's table is first made for
    for (const std::size_t before : {std::size_t{1}, std::size_t{4}, std::size_t{1024}, std::size_t{1025}}) {
        SCOPED_TRACE(std::to_string(before) + " keys before");
        std::vector<std::string> earlier;
        for (std::size_t k = 0; k < before; ++k) earlier.push_back(keyNumbered(k));
        // New keys, then the earlier ones again, in the batch that makes the
        // part grow: a later batch might make it grow once more.
        std::vector<std::string> outgrowing;
        for (std::size_t k = before; k < before + kOutgrowing; ++k) outgrowing.push_back(keyNumbered(k));
        outgrowing.insert(outgrowing.end(), earlier.begin(), earlier.end());
        DistinctLines distinct;
        const auto repeatsAmong = [&distinct](const std::vector<std::string>& keys, std::size_t turn) {
            std::vector<LineView> views;
            for (const std::string& key : keys) views.push_back(LineView{key.data(), key.size()});
            std::vector<unsigned char> removed(keys.size(), 0);
            const std::size_t repeats = distinct.markRepeats(views.data(), views.size(), removed.data(), turn);
            EXPECT_EQ(static_cast<std::size_t>(std::count(removed.begin(), removed.end(), 1)), repeats);
            return repeats;
        };
        EXPECT_EQ(0u, repeatsAmong(earlier, 0));
        EXPECT_EQ(before, repeatsAmong(outgrowing, 1));
        EXPECT_EQ(before + kOutgrowing, distinct.size());
    }
}

}  // namespace
