// The speed of telling UTF-8 text and of decoding and encoding UTF-16, in
// bytes of input a second, on 30 MB of the two kinds of list that matter:
// ASCII digits and Chinese, both with CR LF breaks. memchr for a byte that
// is not there reads the same bytes as fast as the library can: the floor.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "utf16_text.h"
#include "utf8_check.h"

namespace {

constexpr std::size_t kCorpusBytes = 30u << 20;

const std::string& digitLines() {
    static const std::string text = [] {
        std::mt19937_64 random(1);
        std::uniform_int_distribution<std::uint64_t> elevenDigits(10'000'000'000ull, 99'999'999'999ull);
        std::string lines;
        while (lines.size() < kCorpusBytes) lines += std::to_string(elevenDigits(random)) + "\r\n";
        return lines;
    }();
    return text;
}

// Lines of 2 to 20 common ideographs (three bytes each).
const std::string& chineseLines() {
    static const std::string text = [] {
        std::mt19937_64 random(2);
        std::uniform_int_distribution<int> length(2, 20);
        std::uniform_int_distribution<std::uint32_t> ideograph(0x4E00, 0x9FA5);
        std::string lines;
        while (lines.size() < kCorpusBytes) {
            for (int k = length(random); k > 0; --k) {
                const std::uint32_t c = ideograph(random);
                lines += static_cast<char>(0xE0 | c >> 12);
                lines += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                lines += static_cast<char>(0x80 | (c & 0x3F));
            }
            lines += "\r\n";
        }
        return lines;
    }();
    return text;
}

const std::string& corpus(std::int64_t which) { return which == 0 ? digitLines() : chineseLines(); }

std::string utf16Of(const std::string& utf8) {
    std::vector<char> out(maxUtf16For(utf8.size()));
    out.resize(encodeUtf16(utf8.data(), utf8.size(), false, out.data()));
    return std::string(out.begin(), out.end());
}

const std::string& utf16Corpus(std::int64_t which) {
    static const std::string digits = utf16Of(digitLines());
    static const std::string chinese = utf16Of(chineseLines());
    return which == 0 ? digits : chinese;
}

void setLabel(benchmark::State& state, const std::string& text, std::int64_t which) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(which == 0 ? "digits" : "chinese");
}

void BM_Memchr(benchmark::State& state) {
    const std::string& text = corpus(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(text.data(), '\t', text.size()));
    setLabel(state, text, state.range(0));
}

void BM_IsAscii(benchmark::State& state) {
    const std::string& text = corpus(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(isAscii(text.data(), text.size()));
    setLabel(state, text, state.range(0));
}

// Arguments: the corpus, then the Utf8Checker (4: the default choice).
void BM_ValidUtf8Prefix(benchmark::State& state) {
    const std::string& text = corpus(state.range(0));
    const auto checker = static_cast<Utf8Checker>(state.range(1));
    if (state.range(1) < 4 && !utf8CheckerAvailable(checker)) {
        state.SkipWithError("not on this processor");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.range(1) < 4 ? validUtf8PrefixUsing(checker, text.data(), text.size())
                                                    : validUtf8Prefix(text.data(), text.size()));
    }
    setLabel(state, text, state.range(0));
}

// Decoded in reads of 256 KiB into one buffer, as the reader would; bytes are
// the UTF-16 read.
void BM_DecodeUtf16(benchmark::State& state) {
    const std::string& text = utf16Corpus(state.range(0));
    constexpr std::size_t kRead = 256u << 10;
    std::vector<char> out(maxUtf8For(kRead));
    for (auto _ : state) {
        Utf16Decoder decoder;
        for (std::size_t at = 0; at < text.size(); at += kRead) {
            benchmark::DoNotOptimize(decoder.decode(text.data() + at, std::min(kRead, text.size() - at), out.data()));
        }
        benchmark::DoNotOptimize(decoder.finish(out.data()));
    }
    setLabel(state, text, state.range(0));
}

// Bytes are the UTF-8 encoded.
void BM_EncodeUtf16(benchmark::State& state) {
    const std::string& text = corpus(state.range(0));
    std::vector<char> out(maxUtf16For(text.size()));
    for (auto _ : state) benchmark::DoNotOptimize(encodeUtf16(text.data(), text.size(), false, out.data()));
    setLabel(state, text, state.range(0));
}

BENCHMARK(BM_Memchr)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsAscii)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidUtf8Prefix)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
