// A run's work shared out among threads: the removal list converted in
// pieces, one a thread, and the shares of threads the system will not start,
// which the threads that did start (or the caller's alone) take over. The
// output must not depend on either.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "filter_run.h"
#include "legacy_encoding.h"
#include "removal_set.h"
#include "support/visible_bytes.h"

#ifndef _WIN32
#include <pthread.h>
#endif

// With glibc, a pthread_create of the test's own comes before the library's:
// it can refuse to start threads. Sanitizers bring one of their own.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define KS_REFUSES_THREADS
#endif
#else
#define KS_REFUSES_THREADS
#endif
#endif

#ifdef KS_REFUSES_THREADS
#include <dlfcn.h>

namespace {
// Threads still allowed to start; -1: any number.
std::atomic<int> threadsAllowed{-1};
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    for (int allowed = threadsAllowed.load(); allowed >= 0;) {
        if (allowed == 0) return EAGAIN;
        if (threadsAllowed.compare_exchange_weak(allowed, allowed - 1)) break;
    }
    return create(thread, attributes, start, argument);
}
#endif

namespace {

struct StringReads {
    const std::string& text;
    std::size_t chunk;
    std::size_t at = 0;

    long long operator()(char* into, std::size_t capacity) {
        const std::size_t count = std::min({capacity, chunk, text.size() - at});
        std::memcpy(into, text.data() + at, count);
        at += count;
        return static_cast<long long>(count);
    }
};

// A UTF-8 original against a GBK list, which is converted into UTF-8, on
// `threads` threads, the list shared out however short.
std::string filtered(const std::string& original, const std::string& gbkList, unsigned threads,
                     LineBreak lineBreak = LineBreak::lf) {
    RunOptions options;
    options.legacy = parseLegacyEncoding("gbk").value();
    options.threads = threads;
    options.lineBreak = lineBreak;
    options.leastRemovalBytesPerThread = 1;
    StringReads listReads{gbkList, 5};
    const RemovalSource source{listReads};
    RemovalLists lists({&source, 1}, ReadingRules{true, options.legacy});
    EXPECT_EQ(FilterOutcome::done, lists.outcome());
    StringReads originalReads{original, 5};
    const OriginalHead head = readHead(originalReads, options, 5);
    FilterRun run(options, lists, encodingOfOriginal(head, options));
    std::string output;
    const FilterReport report = run.filter(
        head, originalReads,
        [&](const char* bytes, std::size_t length) {
            output.append(bytes, length);
            return true;
        },
        8);  // blocks of a few lines: the workers have several to take
    EXPECT_EQ(FilterOutcome::done, report.outcome);
    return output;
}

constexpr char kGbkZhong[] = "\xD6\xD0";  // 中
constexpr char kUtf8Zhong[] = "\xE4\xB8\xAD";

// Lists of every length up to a few dozen bytes, each cut for 2 to 8 threads:
// no line is lost or split at a cut, the last one included.
TEST(Threads, AListConvertedInPiecesKeepsEveryLine) {
    for (std::size_t count = 0; count <= 9; ++count) {
        for (const bool lastBreak : {true, false}) {
            std::string list = std::string(kGbkZhong) + "\n";  // the list's encoding is GBK
            std::string original = std::string(kUtf8Zhong) + "\n";
            for (std::size_t k = 0; k < count; ++k) {
                const std::string line(k % 3 + 1, static_cast<char>('a' + k));
                list += line + (k + 1 < count || lastBreak ? "\n" : "");
                original += line + "\n";
            }
            original += "keep\n";
            for (unsigned threads = 2; threads <= 8; ++threads) {
                EXPECT_EQ(visibleBytes("keep\n"), visibleBytes(filtered(original, list, threads)))
                    << "list " << visibleBytes(list) << ", " << threads << " threads";
            }
        }
    }
}

// Under CR LF breaks a lone LF is inside a line: the list is cut for its
// threads at CR LF only, so that no part of a line becomes a line of its own
// that an original line could match.
TEST(Threads, UnderCrLfBreaksALoneLfIsNoCut) {
    std::string list;
    std::string original;
    std::string kept;
    for (int k = 0; k < 12; ++k) {
        const std::string part(k % 3 + 1, static_cast<char>('a' + k));
        list += std::string(kGbkZhong) + "\n" + part + "\n" + part + "\r\n";
        original += std::string(kUtf8Zhong) + "\n" + part + "\n" + part + "\r\n";
        original += part + "\r\n";
        kept += part + "\r\n";
    }
    original += "keep";
    kept += "keep";
    for (unsigned threads = 1; threads <= 8; ++threads) {
        EXPECT_EQ(visibleBytes(kept), visibleBytes(filtered(original, list, threads, LineBreak::crLf)))
            << threads << " threads";
    }
}

TEST(Threads, ThreadsThatCannotStartLeaveTheirShareToTheOthers) {
#ifndef KS_REFUSES_THREADS
    GTEST_SKIP() << "threads cannot be refused here";
#else
    std::string list = std::string(kGbkZhong) + "\n";
    std::string original;
    std::string kept;
    for (int k = 0; k < 200; ++k) {
        const std::string number = std::to_string(k);
        if (k % 3 == 0) {
            list += std::string(kGbkZhong) + number + "\n";
            original += kUtf8Zhong + number + "\n";
        } else {
            original += "keep " + number + "\n";
            kept += "keep " + number + "\n";
        }
    }
    // None, some, and all but the last of the ten threads a run on four asks
    // for: three to convert the list, three to index it, four to decide the
    // original.
    for (const int allowed : {0, 1, 3, 5, 8, 9}) {
        threadsAllowed = allowed;
        const std::string output = filtered(original, list, 4);
        threadsAllowed = -1;
        EXPECT_TRUE(kept == output) << allowed << " threads allowed";
    }
#endif
}

}  // namespace
