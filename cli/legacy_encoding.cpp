#include "legacy_encoding.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace {

char lowerAscii(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

std::string lowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& byte : lowered) byte = lowerAscii(byte);
    return lowered;
}

struct NamedCodePage {
    const char* name;  // lower case, as users are shown it
    int codePage;
    // glibc's SHIFT_JIS turns "\" and "~" into the yen sign and the overline;
    // its CP932 leaves ASCII alone, as Windows does. Its CP949 is UHC, the
    // superset of EUC-KR that Windows' 949 is.
    const char* converterName;
};

constexpr NamedCodePage kNamedCodePages[] = {
    {"gbk", 936, "GBK"},
    {"gb18030", 54936, "GB18030"},
    {"big5", 950, "BIG5"},
    {"shift_jis", 932, "CP932"},
    {"euc-kr", 949, "CP949"},
};

struct Alias {
    const char* alias;
    int codePage;
};

constexpr Alias kAliases[] = {
    {"utf-8", 65001},    {"utf8", 65001},      {"utf-16le", 1200}, {"utf16le", 1200},
    {"utf-16be", 1201},  {"utf16be", 1201},    {"gbk", 936},       {"gb18030", 54936},
    {"big5", 950},       {"shift_jis", 932},   {"shift-jis", 932}, {"sjis", 932},
    {"euc-kr", 949},
};

LegacyEncoding encodingOfCodePage(int codePage) {
    LegacyEncoding encoding;
    switch (codePage) {
        case 65001: encoding.kind = LegacyEncoding::utf8; encoding.name = "utf-8"; return encoding;
        case 1200: encoding.kind = LegacyEncoding::utf16le; encoding.name = "utf-16le"; return encoding;
        case 1201: encoding.kind = LegacyEncoding::utf16be; encoding.name = "utf-16be"; return encoding;
        default: break;
    }
    encoding.kind = LegacyEncoding::legacy;
    encoding.codePage = codePage;
    encoding.name = "cp" + std::to_string(codePage);
#ifndef _WIN32
    encoding.converterName = "CP" + std::to_string(codePage);
#endif
    for (const NamedCodePage& named : kNamedCodePages) {
        if (named.codePage != codePage) continue;
        encoding.name = named.name;
#ifndef _WIN32
        encoding.converterName = named.converterName;
#endif
    }
    return encoding;
}

// "cpN" with N from 1 to 65535; 0 for anything else.
int codePageOfCpName(std::string_view lowered) {
    if (lowered.size() < 3 || lowered.size() > 7 || lowered.substr(0, 2) != "cp") return 0;
    int codePage = 0;
    for (char digit : lowered.substr(2)) {
        if (digit < '0' || digit > '9') return 0;
        codePage = codePage * 10 + (digit - '0');
    }
    return codePage <= 65535 ? codePage : 0;
}

std::string_view textOf(const ConvertedLines& converted) { return {converted.bytes.get(), converted.length}; }

// The line splitting and the NUL that stands for a failed line assume ASCII
// is itself in the encoding, both ways: a page where it is not (EBCDIC,
// UTF-7) or whose conversion the system refuses is not accepted.
bool convertsAsciiAsItself(const LegacyEncoding& encoding) {
    std::string ascii;
    for (int byte = 1; byte < 0x80; ++byte) ascii += static_cast<char>(byte);
    for (ConversionDirection direction : {ConversionDirection::legacyToUtf8, ConversionDirection::utf8ToLegacy}) {
        std::optional<Converter> converter = openConverter(encoding, direction);
        if (!converter) return false;
        const ConvertedLines converted = convertLines(*converter, ascii);
        if (converted.failedLines != 0 || textOf(converted) != ascii) return false;
    }
    return true;
}

// ---- Conversion

struct OutputBytes {
    OwnedBytes bytes;
    std::size_t length = 0;
    std::size_t capacity = 0;
};

void makeRoom(OutputBytes& out, std::size_t needed) {
    if (out.capacity - out.length >= needed) return;
    std::size_t capacity = out.capacity + out.capacity / 2;
    if (capacity < out.length + needed) capacity = out.length + needed;
    OwnedBytes larger = allocateOwnedBytes(capacity);
    // A converted list is written once from its start, megabytes of it.
    adviseLargePages(larger.get(), capacity);
    if (out.length > 0) std::memcpy(larger.get(), out.bytes.get(), out.length);
    out.bytes = std::move(larger);
    out.capacity = capacity;
}

// Just after the first LF at or after `from`, or `end`.
const char* nextLineStart(const char* from, const char* end) {
    const void* lineFeed = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    return lineFeed ? static_cast<const char*>(lineFeed) + 1 : end;
}

// The start of the line holding `at`, not before `floor`.
const char* lineStartOf(const char* at, const char* floor) {
    while (at > floor && at[-1] != '\n') --at;
    return at;
}

// The line [lineStart, lineEnd) (its LF included, if any) as a NUL and its
// ending, CR LF or LF.
void appendFailedLine(OutputBytes& out, const char* lineStart, const char* lineEnd) {
    makeRoom(out, 3);
    out.bytes[out.length++] = '\0';
    if (lineEnd > lineStart && lineEnd[-1] == '\n') {
        if (lineEnd - lineStart >= 2 && lineEnd[-2] == '\r') out.bytes[out.length++] = '\r';
        out.bytes[out.length++] = '\n';
    }
}

#ifndef _WIN32

constexpr std::size_t kCodePointCount = 0x110000;
constexpr std::size_t kBasicPlane = 0x10000;
// The entries of Converter::quickForms: the three-byte UTF-8 characters', by
// code point, then the two-byte ones' (U+0080 to U+07FF) from kBasicPlane on.
constexpr std::size_t kQuickFormEntries = kBasicPlane + 0x800;

// What the exactness table says of a code point.
enum CharacterTrust : unsigned char {
    untried = 0,
    trusted,          // converts and comes back as itself, or iconv refuses it
    changedSilently,  // iconv turns it into another character or drops it
};

std::size_t outputEstimate(ConversionDirection direction, std::size_t inputLength) {
    // GBK's two bytes become UTF-8's three; the other way the text shrinks
    // or, rarely, grows (GB18030's four-byte forms) and the buffer with it.
    return direction == ConversionDirection::legacyToUtf8 ? inputLength + inputLength / 2 + 16 : inputLength + 16;
}

// Converts [begin, end), which starts a line, in one iconv call. At a
// failure the line's output so far is taken back, the line becomes a NUL,
// and a fresh call goes on from the next line.
void convertWithIconv(iconv_t descriptor, ConversionDirection direction, const char* begin, const char* end,
                      OutputBytes& out, std::size_t& failedLines) {
    const char* at = begin;
    while (at < end) {
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        const std::size_t runOutputStart = out.length;
        char* input = const_cast<char*>(at);  // iconv does not write through it
        std::size_t inputLeft = static_cast<std::size_t>(end - at);
        std::size_t wanted = outputEstimate(direction, inputLeft);
        bool failed = false;
        for (;;) {
            makeRoom(out, wanted);
            char* output = out.bytes.get() + out.length;
            std::size_t outputLeft = out.capacity - out.length;
            const std::size_t result = iconv(descriptor, &input, &inputLeft, &output, &outputLeft);
            const int error = errno;
            out.length = static_cast<std::size_t>(output - out.bytes.get());
            if (result != static_cast<std::size_t>(-1)) break;
            if (error != E2BIG) {
                failed = true;  // EILSEQ, or EINVAL: the text ends inside a character
                break;
            }
            wanted = (out.capacity - out.length) + inputLeft / 2 + 64;
        }
        if (!failed) {
            // A converter that holds a character back (for a combining mark
            // to follow) lets it go here.
            makeRoom(out, 64);
            char* output = out.bytes.get() + out.length;
            std::size_t outputLeft = out.capacity - out.length;
            iconv(descriptor, nullptr, nullptr, &output, &outputLeft);
            out.length = static_cast<std::size_t>(output - out.bytes.get());
            return;
        }
        // LF converts as itself and is no part of another character, so the
        // last LF written ends the output of the line before the failure.
        std::size_t lineOutputStart = out.length;
        while (lineOutputStart > runOutputStart && out.bytes[lineOutputStart - 1] != '\n') --lineOutputStart;
        out.length = lineOutputStart;
        const char* lineStart = lineStartOf(input, at);
        const char* next = nextLineStart(input, end);
        appendFailedLine(out, lineStart, next);
        ++failedLines;
        at = next;
    }
}

// One iconv call on a few bytes, state reset first and flushed after; false
// when iconv refuses them.
bool convertSmall(iconv_t descriptor, const char* bytes, std::size_t length, std::string& out) {
    char buffer[64];
    char* input = const_cast<char*>(bytes);
    std::size_t inputLeft = length;
    char* output = buffer;
    std::size_t outputLeft = sizeof buffer;
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    if (iconv(descriptor, &input, &inputLeft, &output, &outputLeft) == static_cast<std::size_t>(-1)) return false;
    if (iconv(descriptor, nullptr, nullptr, &output, &outputLeft) == static_cast<std::size_t>(-1)) return false;
    out.assign(buffer, static_cast<std::size_t>(output - buffer));
    return true;
}

CharacterTrust tryBothWays(const Converter& converter, const char* utf8, std::size_t length) {
    std::string legacy;
    if (!convertSmall(converter.forward.get(), utf8, length, legacy)) return trusted;
    std::string back;
    if (!convertSmall(converter.backward.get(), legacy.data(), legacy.size(), back)) return changedSilently;
    return back == std::string_view(utf8, length) ? trusted : changedSilently;
}

CharacterTrust noteTrust(Converter& converter, char32_t codePoint, const char* utf8, std::size_t length) {
    const CharacterTrust trust = tryBothWays(converter, utf8, length);
    converter.exactness[codePoint] = static_cast<char>(trust);
    return trust;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// Whether the character at `utf8` (`length` bytes) is one iconv changes
// without a word; tried on first meeting. The table is read inline, the
// trying is not: it happens once a character.
inline bool changesSilently(Converter& converter, const char* table, char32_t codePoint, const char* utf8,
                            std::size_t length) {
    const char known = table[codePoint];
    if (known == trusted) return false;
    if (known == changedSilently) return true;
    return noteTrust(converter, codePoint, utf8, length) == changedSilently;
}

// The first character in [at, end) that iconv would change without a word,
// or `end`. Invalid UTF-8 is passed over a byte at a time: iconv reports it
// itself. Three-byte characters (CJK) come first: they make most of a list.
const char* findSilentChange(Converter& converter, const char* at, const char* end) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    if (!converter.exactness) {
        converter.exactness = allocateOwnedBytes(kCodePointCount);
        std::memset(converter.exactness.get(), untried, kCodePointCount);
    }
    const char* const table = converter.exactness.get();
    while (at < end) {
        const auto lead = static_cast<unsigned char>(at[0]);
        if (lead < 0x80) {
            // ASCII converts as itself (the encoding was accepted on that).
            ++at;
            while (end - at >= 8) {
                std::uint64_t word;
                std::memcpy(&word, at, sizeof word);
                if (word & kHighBits) break;
                at += 8;
            }
            continue;
        }
        const std::size_t left = static_cast<std::size_t>(end - at);
        if ((lead & 0xF0u) == 0xE0u && left >= 3) {
            const auto second = static_cast<unsigned char>(at[1]);
            const auto third = static_cast<unsigned char>(at[2]);
            const char32_t codePoint = ((lead & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
            if (isContinuation(second) && isContinuation(third) && codePoint >= 0x800 &&
                (codePoint < 0xD800 || codePoint > 0xDFFF)) {
                if (changesSilently(converter, table, codePoint, at, 3)) return at;
                at += 3;
                continue;
            }
        } else if (lead >= 0xC2 && lead <= 0xDF && left >= 2) {
            const auto second = static_cast<unsigned char>(at[1]);
            if (isContinuation(second)) {
                if (changesSilently(converter, table, ((lead & 0x1Fu) << 6) | (second & 0x3Fu), at, 2)) return at;
                at += 2;
                continue;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4 && left >= 4) {
            const auto second = static_cast<unsigned char>(at[1]);
            const auto third = static_cast<unsigned char>(at[2]);
            const auto fourth = static_cast<unsigned char>(at[3]);
            const char32_t codePoint =
                ((lead & 0x07u) << 18) | ((second & 0x3Fu) << 12) | ((third & 0x3Fu) << 6) | (fourth & 0x3Fu);
            if (isContinuation(second) && isContinuation(third) && isContinuation(fourth) && codePoint >= 0x10000 &&
                codePoint < kCodePointCount) {
                if (changesSilently(converter, table, codePoint, at, 4)) return at;
                at += 4;
                continue;
            }
        }
        ++at;
    }
    return end;
}

// The slow way, for a stretch the character cache does not take: iconv on
// the text, with each character it might change without a word checked first.
void convertFromUtf8Checked(Converter& converter, const char* begin, const char* end, OutputBytes& out,
                            std::size_t& failedLines) {
    const char* at = begin;
    while (at < end) {
        const char* changed = findSilentChange(converter, at, end);
        if (changed == end) {
            convertWithIconv(converter.forward.get(), converter.direction, at, end, out, failedLines);
            return;
        }
        const char* lineStart = lineStartOf(changed, at);
        convertWithIconv(converter.forward.get(), converter.direction, at, lineStart, out, failedLines);
        const char* next = nextLineStart(changed, end);
        appendFailedLine(out, lineStart, next);
        ++failedLines;
        at = next;
    }
}

constexpr unsigned char kNoForm = 0xFF;

// Notes what a character of `utf8Length` bytes converts to, `legacy`, when
// that is exact both ways (`exact`); returns its length, or kNoForm.
unsigned char noteForm(Converter& converter, char32_t codePoint, std::size_t utf8Length, bool exact,
                       std::string_view legacy) {
    unsigned char& known = reinterpret_cast<unsigned char&>(converter.formLengths[codePoint]);
    if (!exact || legacy.empty() || legacy.size() > 4) return known = kNoForm;
    std::memcpy(converter.forms.get() + codePoint * 4, legacy.data(), legacy.size());
    if (legacy.size() <= 3) {
        char* quick = converter.quickForms.get() + (utf8Length == 3 ? codePoint : kBasicPlane + codePoint) * 4;
        std::memcpy(quick, legacy.data(), legacy.size());
        quick[3] = static_cast<char>(legacy.size());
    }
    return known = static_cast<unsigned char>(legacy.size());
}

// Characters tried together, in a block of code points that line up.
constexpr std::size_t kBlockOfCharacters = 64;

// Converts short pieces in one iconv call instead of a call each. `input`
// holds them in turn, each followed by LF; piece k starts at starts[k], and
// starts[count] is the end. LF converts as itself and is no part of another
// character, so the output up to each LF is one piece's. A piece iconv
// refuses is marked in `refused` and the call starts again after it. False
// when the output cannot be told apart so: the caller tries one at a time.
bool convertPieces(iconv_t descriptor, const char* input, const std::size_t* starts, std::size_t count,
                   std::string* outputs, bool* refused) {
    char buffer[kBlockOfCharacters * 32];
    std::size_t first = 0;
    while (first < count) {
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input + starts[first]);  // iconv does not write through it
        std::size_t inLeft = starts[count] - starts[first];
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const bool failed = iconv(descriptor, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1);
        if (failed && errno != EILSEQ) return false;
        if (!failed && iconv(descriptor, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
        const auto stop = static_cast<std::size_t>(in - input);
        std::size_t last = first;  // the pieces converted are [first, last)
        while (last < count && starts[last + 1] <= stop) ++last;
        if (failed && (last == count || starts[last] != stop)) return false;  // stopped inside a piece
        const char* chunk = buffer;
        for (std::size_t k = first; k < last; ++k) {
            const void* lineFeed = std::memchr(chunk, '\n', static_cast<std::size_t>(out - chunk));
            if (lineFeed == nullptr) return false;
            outputs[k].assign(chunk, static_cast<std::size_t>(static_cast<const char*>(lineFeed) - chunk));
            refused[k] = false;
            chunk = static_cast<const char*>(lineFeed) + 1;
        }
        if (chunk != out) return false;
        if (!failed) break;
        refused[last] = true;
        first = last + 1;
    }
    return true;
}

// Tries the untried characters of `utf8Length` bytes in the block of code
// points that holds `codePoint`, all in four iconv calls: a script's
// characters lie close together, so a list of thousands of distinct ones
// costs a few hundred calls. False, with nothing noted, when iconv's output
// cannot be told apart by character.
bool learnBlock(Converter& converter, char32_t codePoint, std::size_t utf8Length) {
    const char32_t blockStart = codePoint & ~static_cast<char32_t>(kBlockOfCharacters - 1);
    char32_t codePoints[kBlockOfCharacters];
    std::size_t starts[kBlockOfCharacters + 1];
    char input[kBlockOfCharacters * 4];
    std::size_t count = 0;
    std::size_t at = 0;
    for (char32_t each = blockStart; each < blockStart + kBlockOfCharacters; ++each) {
        if (converter.formLengths[each] != 0 || (each >= 0xD800 && each <= 0xDFFF)) continue;
        codePoints[count] = each;
        starts[count++] = at;
        if (utf8Length == 2) {
            input[at++] = static_cast<char>(0xC0 | (each >> 6));
        } else {
            input[at++] = static_cast<char>(0xE0 | (each >> 12));
            input[at++] = static_cast<char>(0x80 | ((each >> 6) & 0x3F));
        }
        input[at++] = static_cast<char>(0x80 | (each & 0x3F));
        input[at++] = '\n';
    }
    starts[count] = at;
    std::string legacy[kBlockOfCharacters];
    bool refused[kBlockOfCharacters];
    if (!convertPieces(converter.forward.get(), input, starts, count, legacy, refused)) return false;
    // Back again, the forms that may be exact; `tried` maps them to their characters.
    std::size_t tried[kBlockOfCharacters];
    std::size_t backStarts[kBlockOfCharacters + 1];
    char back[kBlockOfCharacters * 5];
    std::size_t backCount = 0;
    at = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (refused[k] || legacy[k].empty() || legacy[k].size() > 4) continue;
        tried[backCount] = k;
        backStarts[backCount++] = at;
        std::memcpy(back + at, legacy[k].data(), legacy[k].size());
        at += legacy[k].size();
        back[at++] = '\n';
    }
    backStarts[backCount] = at;
    std::string utf8[kBlockOfCharacters];
    bool backRefused[kBlockOfCharacters];
    if (!convertPieces(converter.backward.get(), back, backStarts, backCount, utf8, backRefused)) return false;
    bool exact[kBlockOfCharacters] = {};
    for (std::size_t j = 0; j < backCount; ++j) {
        const std::size_t k = tried[j];
        exact[k] = !backRefused[j] && utf8[j] == std::string_view(input + starts[k], utf8Length);
    }
    for (std::size_t k = 0; k < count; ++k) noteForm(converter, codePoints[k], utf8Length, exact[k], legacy[k]);
    return true;
}

// The legacy form of a character of the Basic Multilingual Plane, found
// through iconv on first meeting: its length, or kNoForm.
unsigned char formOf(Converter& converter, char32_t codePoint, const char* utf8, std::size_t length) {
    const auto known = static_cast<unsigned char>(converter.formLengths[codePoint]);
    if (known != 0) return known;
    if (learnBlock(converter, codePoint, length)) return static_cast<unsigned char>(converter.formLengths[codePoint]);
    std::string legacy;
    std::string back;
    const bool exact = convertSmall(converter.forward.get(), utf8, length, legacy) && !legacy.empty() &&
                       legacy.size() <= 4 && convertSmall(converter.backward.get(), legacy.data(), legacy.size(), back) &&
                       back == std::string_view(utf8, length);
    return noteForm(converter, codePoint, length, exact, legacy);
}

// Whether formLengths holds a form: 1 to 4 bytes, not 0 (untried) nor kNoForm.
bool isCachedForm(unsigned char length) { return static_cast<unsigned char>(length - 1) < 4; }

// Eight bytes as one number, the first lowest, whatever the machine's
// order. (Compilers make this one load where the order is already so.)
std::uint64_t eightBytesAt(const char* at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    std::uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = (word << 8) | bytes[k];
    return word;
}

// The entry in Converter::quickForms of the three-byte UTF-8 character at
// `at`, its marker bits known: taking them away decodes without masks.
std::size_t quickEntryOfThree(const char* at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return (std::size_t{bytes[0]} << 12) + (std::size_t{bytes[1]} << 6) + bytes[2] - 0xE2080u;
}

// Converts [begin, end), which starts a line, character by character from
// the cache. A line with a character that has no form becomes a NUL; a line
// the cache does not take (a character beyond the Basic Multilingual Plane,
// a byte that is not UTF-8) goes the slow way.
void convertFromUtf8(Converter& converter, const char* begin, const char* end, OutputBytes& out,
                     std::size_t& failedLines) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    // A byte of input gives at most two of output (a two-byte character with
    // a four-byte form), and bytes are copied four or eight at a time: n
    // bytes of input need at most 2n + kSlack of room.
    constexpr std::size_t kSlack = 16;
    const auto* lengths = reinterpret_cast<const unsigned char*>(converter.formLengths.get());
    const char* const forms = converter.forms.get();
    const char* const quickForms = converter.quickForms.get();
    const std::size_t firstOutput = out.length;
    const char* at = begin;
    // Room for what is left and some: legacy forms are rarely longer than
    // UTF-8's, and where they are (GB18030), room is made again.
    makeRoom(out, static_cast<std::size_t>(end - begin) + kSlack);
    // Plain locals, kept in registers: a char store may alias anything in
    // memory, so members would be reloaded after every byte written.
    char* base = out.bytes.get();
    char* written = base + out.length;
    char* room = base + out.capacity;
    while (at < end) {
        std::size_t free = static_cast<std::size_t>(room - written);
        if (free < 2 * kSlack) {
            const auto left = static_cast<std::size_t>(end - at);
            out.length = static_cast<std::size_t>(written - base);
            makeRoom(out, left + left / 2 + 2 * kSlack);
            base = out.bytes.get();
            written = base + out.length;
            room = base + out.capacity;
            free = static_cast<std::size_t>(room - written);
        }
        // A stretch whose output surely fits, so that the loop over it checks
        // no room. Output rarely outgrows input: a stretch takes about half
        // of what is left or more.
        const char* const stretchEnd = at + std::min(static_cast<std::size_t>(end - at), (free - kSlack) / 2);
        // The quick loop reads eight bytes from where it stands unchecked.
        const char* const quickEnd = end - at > 7 ? std::min(stretchEnd, end - 7) : at;
        while (at < quickEnd) {
            const std::uint64_t eight = eightBytesAt(at);
            if ((eight & kHighBits) == 0) {
                // ASCII converts as itself (the encoding was accepted on that).
                std::memcpy(written, at, 8);
                written += 8;
                at += 8;
                continue;
            }
            const auto lead = static_cast<unsigned char>(at[0]);
            if (lead < 0x80) {
                *written++ = static_cast<char>(lead);
                ++at;
                continue;
            }
            std::size_t entry;
            std::size_t length;
            if ((eight & 0xC0C0F0C0C0F0u) == 0x8080E08080E0u) {
                // Most of a list in an ideographic script: two such
                // characters told at once, and copied when both are known.
                const char* const first = quickForms + quickEntryOfThree(at) * 4;
                const char* const second = quickForms + quickEntryOfThree(at + 3) * 4;
                const auto firstLength = static_cast<unsigned char>(first[3]);
                const auto secondLength = static_cast<unsigned char>(second[3]);
                if (firstLength != 0 && secondLength != 0) {
                    std::memcpy(written, first, 4);
                    written += firstLength;
                    std::memcpy(written, second, 4);
                    written += secondLength;
                    at += 6;
                    continue;
                }
            }
            if ((eight & 0xC0C0F0u) == 0x8080E0u) {
                entry = quickEntryOfThree(at);
                length = 3;
            } else if ((eight & 0xC0E0u) == 0x80C0u) {
                entry = kBasicPlane + (std::size_t{lead} << 6) + static_cast<unsigned char>(at[1]) - 0x3080u;
                length = 2;
            } else {
                break;
            }
            const char* const quick = quickForms + entry * 4;
            const auto formLength = static_cast<unsigned char>(quick[3]);
            if (formLength == 0) break;  // not met yet, or none that is quick
            std::memcpy(written, quick, 4);
            written += formLength;
            at += length;
        }
        if (at >= stretchEnd) continue;
        // One character the careful way: met for the first time, near the
        // end, or one the quick loop does not take.
        const auto lead = static_cast<unsigned char>(*at);
        if (lead < 0x80) {
            *written++ = static_cast<char>(lead);
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        std::size_t length = 0;
        const std::size_t left = static_cast<std::size_t>(end - at);
        if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && isContinuation(static_cast<unsigned char>(at[1])) &&
            isContinuation(static_cast<unsigned char>(at[2]))) {
            codePoint = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(at[1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(at[2]) & 0x3Fu);
            if (codePoint >= 0x800 && (codePoint < 0xD800 || codePoint > 0xDFFF)) length = 3;
        } else if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && isContinuation(static_cast<unsigned char>(at[1]))) {
            codePoint = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(at[1]) & 0x3Fu);
            length = 2;
        }
        unsigned char form = length > 0 ? lengths[codePoint] : 0;
        if (length > 0 && form == 0) form = formOf(converter, codePoint, at, length);
        if (isCachedForm(form)) {
            std::memcpy(written, forms + codePoint * 4, 4);  // the stretch has room for it
            written += form;
            at += length;
            continue;
        }
        // This line is taken back: it has no form, or goes the slow way. LF
        // converts as itself and is no part of a form, so the last LF written
        // ends the output of the line before.
        const char* lineStart = lineStartOf(at, begin);
        char* lineOutput = written;
        while (lineOutput > base + firstOutput && lineOutput[-1] != '\n') --lineOutput;
        out.length = static_cast<std::size_t>(lineOutput - base);
        const char* next = nextLineStart(at, end);
        if (form == kNoForm) {
            appendFailedLine(out, lineStart, next);
            ++failedLines;
        } else {
            convertFromUtf8Checked(converter, lineStart, next, out, failedLines);
        }
        base = out.bytes.get();
        written = base + out.length;
        room = base + out.capacity;
        at = next;
    }
    out.length = static_cast<std::size_t>(written - base);
}

#else  // _WIN32

// The text goes to the system a piece at a time: a clean list costs a call
// or two a megabyte, and the UTF-16 in between stays small.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// A piece of one line can be longer, but its output (up to four bytes a
// byte) must still be counted in an int.
constexpr std::ptrdiff_t kLongestPiece = INT_MAX / 4;

struct WideBuffer {
    OwnedBytes bytes;
    int capacity = 0;  // in UTF-16 units

    wchar_t* units() const { return reinterpret_cast<wchar_t*>(bytes.get()); }
};

void makeWideRoom(WideBuffer& wide, int units) {
    if (wide.capacity >= units) return;
    wide.bytes = allocateOwnedBytes(static_cast<std::size_t>(units) * sizeof(wchar_t));
    wide.capacity = units;
}

struct WindowsConversion {
    UINT from;
    UINT to;
    DWORD toFlags;
    bool askUsedDefault;  // not allowed for UTF-8 and GB18030, which hold every character
    int bytesPerUnit;     // the most bytes `to` needs for one UTF-16 unit
};

WindowsConversion windowsConversionOf(const Converter& converter) {
    const UINT legacy = static_cast<UINT>(converter.codePage);
    if (converter.direction == ConversionDirection::legacyToUtf8) {
        return {legacy, CP_UTF8, WC_ERR_INVALID_CHARS, false, 3};
    }
    if (legacy == 54936) return {CP_UTF8, legacy, WC_ERR_INVALID_CHARS, false, 4};
    CPINFO info;
    const int bytesPerUnit = GetCPInfo(legacy, &info) ? static_cast<int>(info.MaxCharSize) : 4;
    return {CP_UTF8, legacy, WC_NO_BEST_FIT_CHARS, true, bytesPerUnit < 1 ? 4 : bytesPerUnit};
}

// Converts [begin, end) in one go, through UTF-16. False, with nothing
// written, when any of it is invalid or has no exact form in the target.
bool convertPiece(const WindowsConversion& conversion, const char* begin, const char* end, WideBuffer& wide,
                  OutputBytes& out) {
    if (begin == end) return true;
    // The system counts in int: a line too long for that fails.
    if (end - begin > kLongestPiece) return false;
    const int length = static_cast<int>(end - begin);
    // Every code page gives at most one UTF-16 unit a byte; should one give
    // more, it is asked how many.
    makeWideRoom(wide, length);
    int units = MultiByteToWideChar(conversion.from, MB_ERR_INVALID_CHARS, begin, length, wide.units(), wide.capacity);
    if (units == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        units = MultiByteToWideChar(conversion.from, MB_ERR_INVALID_CHARS, begin, length, nullptr, 0);
        if (units == 0) return false;
        makeWideRoom(wide, units);
        units = MultiByteToWideChar(conversion.from, MB_ERR_INVALID_CHARS, begin, length, wide.units(), wide.capacity);
    }
    if (units == 0) return false;
    makeRoom(out, static_cast<std::size_t>(units) * static_cast<std::size_t>(conversion.bytesPerUnit));
    BOOL usedDefault = FALSE;
    const int written = WideCharToMultiByte(conversion.to, conversion.toFlags, wide.units(), units,
                                            out.bytes.get() + out.length, static_cast<int>(out.capacity - out.length),
                                            nullptr, conversion.askUsedDefault ? &usedDefault : nullptr);
    if (written == 0 || usedDefault) return false;
    out.length += static_cast<std::size_t>(written);
    return true;
}

// A piece that fails is halved at a line boundary until each failing line
// stands alone, so a failure costs about twice its piece, not a call a line.
void convertOrTakeApart(const WindowsConversion& conversion, const char* begin, const char* end, WideBuffer& wide,
                        OutputBytes& out, std::size_t& failedLines) {
    if (convertPiece(conversion, begin, end, wide, out)) return;
    const char* middle = begin + (end - begin) / 2;
    const char* split = nextLineStart(middle, end);
    if (split == end) split = lineStartOf(middle, begin);
    if (split == begin) {
        appendFailedLine(out, begin, end);
        ++failedLines;
        return;
    }
    convertOrTakeApart(conversion, begin, split, wide, out, failedLines);
    convertOrTakeApart(conversion, split, end, wide, out, failedLines);
}

#endif

}  // namespace

#ifndef _WIN32
IconvDescriptor::~IconvDescriptor() {
    if (isOpen()) iconv_close(descriptor_);
}

IconvDescriptor::IconvDescriptor(IconvDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, kClosed)) {}

IconvDescriptor& IconvDescriptor::operator=(IconvDescriptor&& other) noexcept {
    if (this != &other) {
        if (isOpen()) iconv_close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, kClosed);
    }
    return *this;
}
#endif

std::optional<LegacyEncoding> parseLegacyEncoding(std::string_view name) {
    const std::string lowered = lowerAscii(name);
    int codePage = codePageOfCpName(lowered);
    for (const Alias& alias : kAliases) {
        if (lowered == alias.alias) codePage = alias.codePage;
    }
    if (codePage == 0) return std::nullopt;
    LegacyEncoding encoding = encodingOfCodePage(codePage);
    if (encoding.kind == LegacyEncoding::legacy && !convertsAsciiAsItself(encoding)) return std::nullopt;
    return encoding;
}

LegacyEncoding legacyEncodingOfCharacterSet(std::string_view characterSet) {
    const std::string lowered = lowerAscii(characterSet);
    // A UTF-8 locale says nothing of the files that are not UTF-8, nor does
    // the C locale's character set.
    if (lowered == "utf-8" || lowered == "utf8") return {};
    if (lowered.empty() || lowered == "ansi_x3.4-1968" || lowered == "ascii" || lowered == "us-ascii") return {};
    // GB 2312 text is GBK text, and Windows reads both as 936.
    if (lowered == "gb2312" || lowered == "euc-cn") return encodingOfCodePage(936);
    if (std::optional<LegacyEncoding> named = parseLegacyEncoding(lowered)) return *named;
#ifndef _WIN32
    // Any other set iconv converts, under its own name.
    LegacyEncoding encoding;
    encoding.kind = LegacyEncoding::legacy;
    encoding.name = lowered;
    encoding.converterName = std::string(characterSet);
    if (lowered.substr(0, 9) == "iso-8859-") {
        const int number = std::atoi(lowered.c_str() + 9);
        if (number >= 1 && number <= 16) encoding.codePage = 28590 + number;
    }
    if (convertsAsciiAsItself(encoding)) return encoding;
#endif
    return {};
}

LegacyEncoding defaultLegacyEncoding() {
#ifdef _WIN32
    return encodingOfCodePage(static_cast<int>(GetACP()));
#else
    // The locale the environment asks for, without making it the program's.
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return {};
    const std::string characterSet = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return legacyEncodingOfCharacterSet(characterSet);
#endif
}

bool leadBytesOfEncoding(const LegacyEncoding& encoding, LeadByteTable& out) {
    switch (encoding.kind) {
        case LegacyEncoding::utf8:
        case LegacyEncoding::utf16le:
        case LegacyEncoding::utf16be: out = noLeadBytes(); return true;
        case LegacyEncoding::legacy:
            if (encoding.codePage == 0) return false;
            return leadBytesOfCodePage(encoding.codePage == 54936 ? 936 : encoding.codePage, out);
        case LegacyEncoding::unknown: break;
    }
    return false;
}

std::string ideographicSpaceBytes(const LegacyEncoding& encoding) {
    static constexpr char kUtf8[] = "\xE3\x80\x80";
    switch (encoding.kind) {
        case LegacyEncoding::utf8:
        case LegacyEncoding::utf16le:
        case LegacyEncoding::utf16be: return kUtf8;
        case LegacyEncoding::legacy: {
            std::optional<Converter> converter = openConverter(encoding, ConversionDirection::utf8ToLegacy);
            if (!converter) return {};
            const ConvertedLines converted = convertLines(*converter, kUtf8);
            if (converted.failedLines != 0) return {};
            return std::string(textOf(converted));
        }
        case LegacyEncoding::unknown: break;
    }
    return {};
}

std::optional<Converter> openConverter(const LegacyEncoding& encoding, ConversionDirection direction) {
    if (encoding.kind != LegacyEncoding::legacy) return std::nullopt;
    Converter converter;
    converter.direction = direction;
    converter.codePage = encoding.codePage;
#ifdef _WIN32
    if (!IsValidCodePage(static_cast<UINT>(encoding.codePage))) return std::nullopt;
#else
    const char* legacy = encoding.converterName.c_str();
    const bool toUtf8 = direction == ConversionDirection::legacyToUtf8;
    converter.forward = IconvDescriptor(toUtf8 ? iconv_open("UTF-8", legacy) : iconv_open(legacy, "UTF-8"));
    if (!converter.forward.isOpen()) return std::nullopt;
    if (!toUtf8) {
        converter.backward = IconvDescriptor(iconv_open("UTF-8", legacy));
        if (!converter.backward.isOpen()) return std::nullopt;
        converter.forms = allocateOwnedBytes(kBasicPlane * 4);
        converter.formLengths = allocateOwnedBytes(kBasicPlane);
        std::memset(converter.formLengths.get(), 0, kBasicPlane);
        converter.quickForms = allocateOwnedBytes(kQuickFormEntries * 4);
        std::memset(converter.quickForms.get(), 0, kQuickFormEntries * 4);
    }
#endif
    return converter;
}

ConvertedLines convertLines(Converter& converter, std::string_view text) {
    OutputBytes out;
    std::size_t failedLines = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
#ifdef _WIN32
    const WindowsConversion conversion = windowsConversionOf(converter);
    WideBuffer wide;
    for (const char* at = begin; at < end;) {
        const char* pieceEnd =
            static_cast<std::size_t>(end - at) <= kPieceBytes ? end : nextLineStart(at + kPieceBytes - 1, end);
        convertOrTakeApart(conversion, at, pieceEnd, wide, out, failedLines);
        at = pieceEnd;
    }
#else
    if (converter.direction == ConversionDirection::legacyToUtf8) {
        convertWithIconv(converter.forward.get(), converter.direction, begin, end, out, failedLines);
    } else {
        convertFromUtf8(converter, begin, end, out, failedLines);
    }
#endif
    if (!out.bytes) makeRoom(out, 1);
    return ConvertedLines{std::move(out.bytes), out.length, failedLines};
}
