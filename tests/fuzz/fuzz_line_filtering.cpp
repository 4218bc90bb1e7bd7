// Random texts through the splitter, the removal pass and the streaming
// filter, each checked against the slow literal versions; and files in
// their own encodings (sievra's default) through the run sievra makes of
// them, checked against the literal model of encoding_reference.h.
//
// Bit 4 of byte 2 picks files in their own encodings: see detectingMode.
// Otherwise, bytes taken as they are, byte 0 picks the lead-byte table and
// (its top bit) a weak hash for the removal index, byte 1 the stream's read
// size (low 4 bits), its thread count (next 2) and its buffer size in reads
// (top 2), byte 2 the options that cut and compare lines otherwise (LF
// breaks, trimming, folding case: its low 3 bits), whether the removal
// lists come whole, as mapped files do (bit 3), and what is kept (each line
// once: bit 5; the common lines: bit 6); the rest is "original NUL removal
// NUL removal...".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "fatal_error.h"
#include "filter.h"
#include "lead_bytes.h"
#include "line_list.h"
#include "remove_lines.h"
#include "support/encoded_run.h"
#include "support/encoding_reference.h"
#include "support/reference.h"
#include "support/split_rules.h"
#include "support/streamed_filter.h"
#include "support/weak_index_hash.h"

void fatalError(int code, const char* message) {
    std::fprintf(stderr, "fatalError %d %s\n", code, message ? message : "");
    std::abort();
}

namespace {

[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

std::string streamedOutput(const std::string& original, const std::vector<std::string>& removals,
                           FilterSettings settings, const StreamShape& shape) {
    settings.leastRemovalBytesPerThread = 1;  // the removal list too is shared out, however short
    const StreamRun run = streamThroughFilter(original, removals, settings, shape);
    if (run.report.outcome != FilterOutcome::done) mismatch("stream did not finish");
    return run.output;
}

// The texts of the input, each ending at a NUL.
std::vector<std::string> textsOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> texts;
    const std::string rest(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0;;) {
        const std::size_t separator = rest.find('\0', start);
        texts.push_back(rest.substr(start, separator - start));
        if (separator == std::string::npos) break;
        start = separator + 1;
    }
    return texts;
}

// The code points of UTF-8 bytes, what is no character left out.
std::u32string codePointsOf(const std::string& bytes) {
    std::u32string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string sequence = bytes.substr(at, length);
        at += length;
        if (lead < 0x80) {
            text += static_cast<char32_t>(lead);
        } else if (sequence.size() == length && length > 1) {
            char32_t codePoint = lead & (0x7Fu >> length);
            bool valid = true;
            for (std::size_t k = 1; k < length; ++k) {
                valid = valid && (static_cast<unsigned char>(sequence[k]) & 0xC0u) == 0x80u;
                codePoint = codePoint << 6 | (static_cast<unsigned char>(sequence[k]) & 0x3Fu);
            }
            const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            if (valid && codePoint >= least && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF)) {
                text += codePoint;
            }
        }
    }
    return text;
}

// The GBK bytes of the characters that have a form there, by iconv.
std::string gbkOf(const std::u32string& text) {
    static const iconv_t toGbk = iconv_open("GBK", "UTF-8");
    std::string out;
    for (const char32_t c : text) {
        std::string in = utf8Of(std::u32string(1, c));
        char buffer[8];
        char* inAt = in.data();
        std::size_t inLeft = in.size();
        char* outAt = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(toGbk, nullptr, nullptr, nullptr, nullptr);
        if (iconv(toGbk, &inAt, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1)) {
            out.append(buffer, static_cast<std::size_t>(outAt - buffer));
        }
    }
    return out;
}

// A file as a user may have it, from its text in the input: the first byte
// says how the rest is written (as it is, marked UTF-8, UTF-16 with its
// mark, or GBK, its characters read from the rest as UTF-8).
std::string fileOf(const std::string& text) {
    if (text.empty()) return text;
    const std::string rest = text.substr(1);
    switch (static_cast<unsigned char>(text[0]) % 8) {
        case 1: return "\xEF\xBB\xBF" + rest;
        case 2: return utf16Of(U"\uFEFF" + codePointsOf(rest), false);
        case 3: return utf16Of(U"\uFEFF" + codePointsOf(rest), true);
        case 4:
        case 5: return gbkOf(codePointsOf(rest));
        default: return rest;
    }
}

// Input layout: byte 0 the options (its low 2 bits the legacy encoding, then
// --crlf, --trim, --ignore-case, lists in memory, -u, --common), byte 1 the
// original's first read (low 4 bits) and later reads (top 4), byte 2 the
// thread count (low 2 bits), the block (next 2) and, past the mode's bit, a
// weak hash (bit 5); then "original NUL removal NUL removal...", each led by
// a byte that says how it is written (fileOf).
void detectingMode(const std::uint8_t* data, std::size_t size) {
    constexpr ReferenceLegacy kLegacies[] = {ReferenceLegacy::gbk, ReferenceLegacy::unknown, ReferenceLegacy::utf8,
                                             ReferenceLegacy::gbk};
    const DetectingOptions options{kLegacies[data[0] & 3], (data[0] & 4) != 0,  (data[0] & 8) != 0,
                                   (data[0] & 16) != 0,           (data[0] & 64) != 0, (data[0] & 128) != 0};
    // Every line in one bucket with the same hash bits: only bytes tell lines apart.
    const WeakIndexHash hash(data[2] & 0x20 ? 0 : ~std::uint64_t{0});
    constexpr unsigned kThreadCounts[] = {1, 2, 8, 1};
    constexpr std::size_t kBlocks[] = {0, 4, 9, 64};
    const std::size_t head = data[1] & 15;
    const RunShape shape{head == 0 ? kFirstReadSize : head, std::size_t{1} + (data[1] >> 4u),
                         kBlocks[(data[2] >> 2) & 3], kThreadCounts[data[2] & 3], (data[0] & 32) != 0};
    std::vector<std::string> files;
    for (const std::string& text : textsOf(data + 3, size - 3)) files.push_back(fileOf(text));
    const std::string original = files.front();
    const std::vector<std::string> removals(files.begin() + 1, files.end());
    const EncodedRun run = runEncoded(original, removals, options, shape);
    const std::string found = differences(run, referenceDetectingFilter(original, run.reads, removals, options));
    if (found.empty()) return;
    std::fprintf(stderr, "%s%s\n%s\n", found.c_str(), describe(shape).c_str(),
                 describe(original, removals, options).c_str());
    mismatch("files in their own encodings");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    if (data[2] & 0x10) {
        detectingMode(data, size);
        return 0;
    }
    const LeadByteTable& table = *everySplitRule()[(data[0] & 0x7F) % 3];
    // Every line in one bucket with the same hash bits: only bytes tell lines apart.
    const WeakIndexHash hash(data[0] & 0x80 ? 0 : ~std::uint64_t{0});
    const std::size_t chunk = 1 + data[1] % 16;
    // On several threads, blocks of a few reads: a text spans many of them.
    constexpr unsigned kThreadCounts[] = {1, 2, 8, 1};
    const unsigned threads = kThreadCounts[(data[1] >> 4) & 3];
    const StreamShape shape{.chunk = chunk,
                            .bufferSize = chunk * (1 + (data[1] >> 6)),
                            .removalInMemory = (data[2] & 8) != 0,
                            .unique = (data[2] & 0x20) != 0};
    FilterSettings settings{&table, data[2] & 1 ? LineBreak::lf : LineBreak::crLf, threads};
    settings.trim = (data[2] & 2) != 0;
    if (table.isLead == gbkLeadBytes().isLead) settings.ideographicSpace = "\xA1\xA1";
    settings.ignoreCase = (data[2] & 4) != 0;
    settings.keepListed = (data[2] & 0x40) != 0;
    // The texts, each ending at a NUL: the original, then the removal lists.
    const std::vector<std::string> texts = textsOf(data + 3, size - 3);
    const std::string original = texts.front();
    const std::vector<std::string> removals(texts.begin() + 1, texts.end());
    const std::string removal = removals.empty() ? std::string() : removals.front();

    const LineList originalList = splitLines(original.c_str(), table);
    const LineList removalList = splitLines(removal.c_str(), table);
    if (linesOf(originalList) != referenceSplit(original, table)) mismatch("split of the original");
    if (linesOf(removalList) != referenceSplit(removal, table)) mismatch("split of the removal list");

    std::string fast;
    removeLines(originalList, removalList, [&](const char* piece, std::size_t length) {
        if (std::strlen(piece) != length) mismatch("piece length");
        fast.append(piece, length);
    });
    std::string slow;
    for (const std::string& piece : referenceRemove(originalList, removalList)) slow += piece;
    if (fast != slow) mismatch("removal pass");

    const std::string expected =
        referenceFilter(original, removals,
                        {&table, settings.lineBreak == LineBreak::lf, settings.trim,
                         settings.trim ? std::string(settings.ideographicSpace) : std::string(), settings.ignoreCase,
                         shape.unique, settings.keepListed});
    if (streamedOutput(original, removals, settings, shape) != expected) mismatch("streaming filter");
    // The literal model agrees with the window's pass where their rules meet;
    // the window's pass knows no byte-order mark.
    const bool windowRules = settings.lineBreak == LineBreak::crLf && !settings.trim && !settings.ignoreCase &&
                             !shape.unique && !settings.keepListed &&
                             removals.size() <= 1 && original.rfind("\xEF\xBB\xBF", 0) != 0 &&
                             removal.rfind("\xEF\xBB\xBF", 0) != 0;
    if (windowRules && expected != fast) mismatch("literal model against the removal pass");
    return 0;
}
