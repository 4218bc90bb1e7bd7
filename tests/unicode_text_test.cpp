#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/encoding_reference.h"
#include "support/random_text.h"
#include "support/visible_bytes.h"
#include "utf16_text.h"
#include "utf8_check.h"

namespace {

using namespace std::string_literals;

// ---- UTF-8 ----------------------------------------------------------------

// The valid prefix by the book: each sequence decoded to its code point,
// then the code point judged.
std::size_t referenceValidPrefix(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length;
        std::uint32_t codePoint;
        std::uint32_t least;
        if (lead < 0x80) {
            length = 1, codePoint = lead, least = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, codePoint = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, codePoint = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, codePoint = lead & 0x07u, least = 0x10000;
        } else {
            return at;
        }
        if (text.size() - at < length) return at;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return at;
            codePoint = codePoint << 6 | (next & 0x3Fu);
        }
        if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return at;
        at += length;
    }
    return at;
}

std::string utf8Of(std::uint32_t codePoint) { return ::utf8Of(std::u32string(1, static_cast<char32_t>(codePoint))); }

std::vector<Utf8Checker> availableCheckers() {
    std::vector<Utf8Checker> checkers;
    for (const Utf8Checker checker :
         {Utf8Checker::portable, Utf8Checker::sse2, Utf8Checker::ssse3, Utf8Checker::avx2}) {
        if (utf8CheckerAvailable(checker)) checkers.push_back(checker);
    }
    return checkers;
}

// Every way the processor has, and the default, against the reference.
void expectValidPrefix(const std::string& text, std::size_t expected) {
    ASSERT_EQ(validUtf8Prefix(text.data(), text.size()), expected) << visibleBytes(text);
    for (const Utf8Checker checker : availableCheckers()) {
        ASSERT_EQ(validUtf8PrefixUsing(checker, text.data(), text.size()), expected)
            << "checker " << static_cast<int>(checker) << " on " << visibleBytes(text);
    }
}

struct Utf8Case {
    std::string bytes;
    std::size_t validPrefix;
};

// One of each kind of error, and the valid sequences beside each.
const Utf8Case kUtf8Cases[] = {
    {"", 0},
    {"a\x7F", 2},
    {"\xC2\x80\xDF\xBF", 4},                    // 2 bytes: U+0080, U+07FF
    {"\xC0\x80", 0},                            // overlong 2-byte
    {"\xC1\xBF", 0},
    {"\xE0\xA0\x80\xEF\xBF\xBF", 6},            // 3 bytes: U+0800, U+FFFF
    {"\xE0\x9F\xBF", 0},                        // overlong 3-byte
    {"\xED\x9F\xBF\xEE\x80\x80", 6},            // U+D7FF, U+E000: next to the surrogates
    {"\xED\xA0\x80", 0},                        // surrogates
    {"\xED\xBF\xBF", 0},
    {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 8},    // 4 bytes: U+10000, U+10FFFF
    {"\xF0\x8F\xBF\xBF", 0},                    // overlong 4-byte
    {"\xF4\x90\x80\x80", 0},                    // above U+10FFFF
    {"\xF5\x80\x80\x80", 0},
    {"\xF8\x88\x80\x80\x80", 0},                // the old longer forms
    {"\xFF", 0},
    {"a\x80", 1},                               // a continuation byte alone
    {"\xC3\xA9\xBF", 2},                        // one too many
    {"\xE4\xB8\xAD\x80", 3},
    {"\xC3", 0},                                // cut short by the end
    {"\xE4\xB8", 0},
    {"x\xF0\x9F\x98", 1},
    {"\xC3" "a", 0},                            // cut short by a byte that is no continuation
    {"\xE4\xB8" "a", 0},
    {"\xF0\x9F\x98\xF0\x9F\x98\x80", 0},
    {"\xE4\xC3\xA9", 0},
};

TEST(Utf8Validation, EachKindOfErrorEndsThePrefix) {
    for (const Utf8Case& utf8Case : kUtf8Cases) {
        ASSERT_EQ(referenceValidPrefix(utf8Case.bytes), utf8Case.validPrefix) << visibleBytes(utf8Case.bytes);
        expectValidPrefix(utf8Case.bytes, utf8Case.validPrefix);
    }
}

// The vector ways look at a byte with the bytes just before it, which may
// lie in the block or vector before: each case at every place across the
// first blocks, after ASCII and after three-byte characters, with more
// text after it so the error falls in a block and not in the last bytes.
TEST(Utf8Validation, ErrorsAtEveryPlaceAcrossBlocks) {
    const std::string after = "\xE4\xB8\xAD" "bc\r\n" + std::string(150, 'd');
    for (const Utf8Case& utf8Case : kUtf8Cases) {
        for (std::size_t before = 0; before < 140; ++before) {
            const std::string ascii = std::string(before, 'a') + utf8Case.bytes + after;
            expectValidPrefix(ascii, referenceValidPrefix(ascii));
            std::string cjk;
            for (std::size_t k = 0; k < before; ++k) cjk += "\xE4\xB8\xAD";
            cjk.resize(before + before % 3);  // ends inside a character for two in three
            cjk += utf8Case.bytes + after;
            expectValidPrefix(cjk, referenceValidPrefix(cjk));
        }
    }
}

// Every pair of bytes, as a sequence's first two, finished by continuation
// bytes or not, straddling two blocks and inside one.
TEST(Utf8Validation, EveryFirstTwoBytes) {
    const std::string endings[] = {"", "\x80", "\xBF\xBF", "\x80\x80\x80", "a"};
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            for (const std::string& ending : endings) {
                for (const std::size_t before : {63u, 80u}) {
                    std::string text(before, 'a');
                    text += static_cast<char>(first);
                    text += static_cast<char>(second);
                    text += ending + std::string(64, 'z');
                    expectValidPrefix(text, referenceValidPrefix(text));
                }
            }
        }
    }
}

// Mostly valid text of every kind of character, damaged here and there, at
// lengths across 8, 16, 32 and 64 bytes.
std::string randomUtf8(RandomText& random) {
    const std::uint32_t edges[] = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    std::string text;
    const std::size_t characters = random.next() % 120;
    for (std::size_t k = 0; k < characters; ++k) {
        switch (random.next() % 8) {
            case 0: case 1: text += static_cast<char>('0' + random.next() % 10); break;
            case 2: text += "\r\n"; break;
            case 3: text += utf8Of(0x80 + random.next() % 0x780); break;
            case 4: case 5: text += utf8Of(0x4E00 + random.next() % 0x5200); break;
            case 6: text += utf8Of(0x10000 + random.next() % 0x100000); break;
            default: text += utf8Of(edges[random.next() % std::size(edges)]); break;
        }
    }
    const std::size_t damages = text.empty() ? 0 : random.next() % 3;
    const unsigned char badBytes[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x90};
    for (std::size_t k = 0; k < damages; ++k) {
        const std::size_t at = random.next() % text.size();
        if (random.next() % 2) {
            text[at] = static_cast<char>(badBytes[random.next() % std::size(badBytes)]);
        } else {
            text[at] = static_cast<char>(random.next());
        }
    }
    return text;
}

TEST(Utf8Validation, RandomTextAgreesWithTheReference) {
    RandomText random(1357);
    for (int round = 0; round < 30000; ++round) {
        const std::string text = randomUtf8(random);
        const std::size_t valid = referenceValidPrefix(text);
        expectValidPrefix(text, valid);
        // A read that ends inside a valid character leaves its start over.
        const std::size_t cut = random.next() % (text.size() + 1);
        const std::size_t validBeforeCut = validUtf8Prefix(text.data(), cut);
        if (valid >= cut && validBeforeCut < cut) {
            EXPECT_TRUE(mayBeUtf8Start(text.data() + validBeforeCut, cut - validBeforeCut))
                << visibleBytes(text) << " cut at " << cut;
        }
    }
}

TEST(Utf8Validation, TellsACharacterCutShortFromAnError) {
    const std::pair<std::string, bool> cases[] = {
        {"\xC3", true},          {"\xE4", true},          {"\xE4\xB8", true},     {"\xF0\x9F", true},
        {"\xF0\x9F\x98", true},  {"\xE0\xA0", true},      {"\xF4\x8F\xBF", true}, {"", false},
        {"a", false},            {"\xC3\xA9", false},     {"\xE4\xB8\xAD", false}, {"\xF0\x9F\x98\x80", false},
        {"\x80", false},         {"\xC0", false},         {"\xF5", false},        {"\xE0\x9F", false},
        {"\xED\xA0", false},     {"\xF0\x8F", false},     {"\xF4\x90", false},    {"\xE4" "a", false},
    };
    for (const auto& [bytes, mayStart] : cases) {
        EXPECT_EQ(mayBeUtf8Start(bytes.data(), bytes.size()), mayStart) << visibleBytes(bytes);
    }
}

TEST(Utf8Validation, IsAsciiSeesAHighByteAnywhere) {
    for (std::size_t length = 0; length < 140; ++length) {
        std::string text(length, 'a');
        ASSERT_TRUE(isAscii(text.data(), text.size())) << length;
        for (std::size_t at = 0; at < length; ++at) {
            text[at] = static_cast<char>(at % 2 ? 0x80 : 0xFF);
            ASSERT_FALSE(isAscii(text.data(), text.size())) << length << " at " << at;
            text[at] = '\x7F';
        }
    }
}

// ---- UTF-16 ---------------------------------------------------------------

std::uint32_t unitAt(const std::string& bytes, std::size_t at, bool bigEndian) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return bigEndian ? first << 8 | second : second << 8 | first;
}

// The whole text decoded at once, by the rules: pairs as their code point,
// any other unit as if it were one, an odd last byte after FF.
std::string referenceDecode(const std::string& bytes, bool bigEndian) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t k = 0; k < units; ++k) {
        const std::uint32_t unit = unitAt(bytes, 2 * k, bigEndian);
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < units) {
            const std::uint32_t next = unitAt(bytes, 2 * k + 2, bigEndian);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out += utf8Of(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++k;
                continue;
            }
        }
        out += utf8Of(unit);
    }
    if (bytes.size() % 2) out += "\xFF"s + bytes.back();
    return out;
}

// Decodes `bytes` in reads of the given lengths (the last read takes the
// rest), each into a buffer of exactly the room promised.
std::string decodeInReads(const std::string& bytes, bool bigEndian, const std::vector<std::size_t>& reads) {
    Utf16Decoder decoder{.bigEndian = bigEndian};
    std::string out;
    std::size_t at = 0;
    auto decodeRead = [&](std::size_t length) {
        std::vector<char> room(maxUtf8For(length));
        const std::size_t written = decoder.decode(bytes.data() + at, length, room.data());
        EXPECT_LE(written, room.size());
        out.append(room.data(), written);
        at += length;
    };
    for (const std::size_t read : reads) decodeRead(std::min(read, bytes.size() - at));
    decodeRead(bytes.size() - at);
    std::vector<char> room(kMaxUtf8AtFinish);
    out.append(room.data(), decoder.finish(room.data()));
    return out;
}

std::string encode(const std::string& utf8, bool bigEndian) {
    std::vector<char> room(maxUtf16For(utf8.size()));
    const std::size_t written = encodeUtf16(utf8.data(), utf8.size(), bigEndian, room.data());
    EXPECT_LE(written, room.size());
    return std::string(room.data(), written);
}

// The UTF-8 and the UTF-16 (little-endian) of each kind of code unit and
// pair, the odd byte, and what stands beside each.
struct Utf16Case {
    std::string littleEndian;
    std::string utf8;
};

const Utf16Case kUtf16Cases[] = {
    {"A\0"s, "A"},
    {"\0\0"s, "\0"s},
    {"\x7F\0\x80\0"s, "\x7F\xC2\x80"},
    {"\xFF\x07\x00\x08"s, "\xDF\xBF\xE0\xA0\x80"},
    {"\x2D\x4E\xFF\xFF"s, "\xE4\xB8\xAD\xEF\xBF\xBF"},
    {"\x00\xD8\x00\xDC"s, "\xF0\x90\x80\x80"},                           // U+10000
    {"\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},                           // U+1F600
    {"\xFF\xDB\xFF\xDF"s, "\xF4\x8F\xBF\xBF"},                           // U+10FFFF
    {"\x00\xD8" "a\0"s, "\xED\xA0\x80" "a"},                            // a high surrogate alone
    {"\xFF\xDB"s, "\xED\xAF\xBF"},                                       // ... and at the end
    {"\x00\xDC\x00\xD8"s, "\xED\xB0\x80\xED\xA0\x80"},                   // low before high: two alone
    {"\x00\xD8\x00\xD8\xFF\xDF"s, "\xED\xA0\x80\xF0\x90\x8F\xBF"},       // high, then a pair
    {"\xFF\xDF"s, "\xED\xBF\xBF"},                                       // a low surrogate alone
    {"\r\0\n\0"s, "\r\n"},
    {"a\0b"s, "a\xFF" "b"},                                              // an odd last byte
    {"\x00\xD8\x0A"s, "\xED\xA0\x80\xFF\x0A"},
    {"\x00"s, "\xFF\x00"s},
};

std::string swapUnits(const std::string& bytes) {
    std::string swapped = bytes;
    for (std::size_t at = 0; at + 1 < swapped.size(); at += 2) std::swap(swapped[at], swapped[at + 1]);
    return swapped;
}

TEST(Utf16, DecodesEachKindOfUnitAndEncodesItBack) {
    for (const Utf16Case& utf16Case : kUtf16Cases) {
        for (const bool bigEndian : {false, true}) {
            const std::string bytes = bigEndian ? swapUnits(utf16Case.littleEndian) : utf16Case.littleEndian;
            EXPECT_EQ(visibleBytes(referenceDecode(bytes, bigEndian)), visibleBytes(utf16Case.utf8));
            EXPECT_EQ(visibleBytes(decodeInReads(bytes, bigEndian, {})), visibleBytes(utf16Case.utf8));
            EXPECT_EQ(visibleBytes(encode(utf16Case.utf8, bigEndian)), visibleBytes(bytes));
        }
    }
}

// Every code unit, among the sixteen units the vector way takes together
// and in the last few it leaves to the one-by-one way: to the reference and
// back.
TEST(Utf16, EveryCodeUnitGoesAndComesBack) {
    for (const bool bigEndian : {false, true}) {
        const std::string x = bigEndian ? "\0x"s : "x\0"s;
        for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
            std::string unitBytes;
            unitBytes += static_cast<char>(bigEndian ? unit >> 8 : unit & 0xFF);
            unitBytes += static_cast<char>(bigEndian ? unit & 0xFF : unit >> 8);
            std::string bytes;
            for (int k = 0; k < 5; ++k) bytes += x;
            bytes += unitBytes;
            for (int k = 0; k < 10; ++k) bytes += x;
            bytes += unitBytes + x;
            const std::string decoded = decodeInReads(bytes, bigEndian, {});
            ASSERT_EQ(decoded, referenceDecode(bytes, bigEndian)) << std::hex << unit;
            ASSERT_EQ(encode(decoded, bigEndian), bytes) << std::hex << unit;
        }
    }
}

// Random UTF-16 of every kind of unit, of even and odd lengths, with runs of
// ASCII long enough for the vector ways, as the reader would give it.
std::string randomUtf16(RandomText& random, bool bigEndian) {
    std::string text;
    auto unit = [&](std::uint32_t value) {
        text += static_cast<char>(bigEndian ? value >> 8 : value & 0xFF);
        text += static_cast<char>(bigEndian ? value & 0xFF : value >> 8);
    };
    const std::size_t pieces = random.next() % 24;
    for (std::size_t k = 0; k < pieces; ++k) {
        switch (random.next() % 10) {
            case 0: for (std::size_t n = random.next() % 40; n > 0; --n) unit('a' + random.next() % 26); break;
            case 1: unit('\r'), unit('\n'); break;
            case 2: unit('\n'); break;
            case 3: unit(0); break;
            case 4: unit(0x80 + random.next() % 0x780); break;
            case 5: unit(0x4E00 + random.next() % 0x5200); break;
            case 6: unit(0xD800 + random.next() % 0x400), unit(0xDC00 + random.next() % 0x400); break;
            case 7: unit(0xD800 + random.next() % 0x800); break;  // alone, high or low
            case 8: unit(0xE000 + random.next() % 0x2000); break;
            default: text += static_cast<char>(random.next()); break;  // puts later units off by a byte
        }
    }
    return text;
}

// Lines as the writer takes them: each with its LF.
std::string encodeLineByLine(const std::string& utf8, bool bigEndian) {
    std::string out;
    for (std::size_t start = 0; start < utf8.size();) {
        const std::size_t lineFeed = utf8.find('\n', start);
        const std::size_t end = lineFeed == std::string::npos ? utf8.size() : lineFeed + 1;
        out += encode(utf8.substr(start, end - start), bigEndian);
        start = end;
    }
    return out;
}

// Whatever the bytes and wherever the reads end (inside a unit, between the
// halves of a pair or of a CR LF), the text decodes as if whole and encodes
// back to its very bytes.
TEST(Utf16, AnyBytesInReadsCutAnywhereComeBackUnchanged) {
    RandomText random(97531);
    for (int round = 0; round < 1500; ++round) {
        const bool bigEndian = round % 2 != 0;
        const std::string bytes = randomUtf16(random, bigEndian);
        const std::string expected = referenceDecode(bytes, bigEndian);
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            ASSERT_EQ(decodeInReads(bytes, bigEndian, {cut}), expected) << visibleBytes(bytes) << " cut at " << cut;
        }
        std::vector<std::size_t> smallReads;
        for (std::size_t total = 0; total < bytes.size(); total += smallReads.back()) {
            smallReads.push_back(random.next() % 5);
        }
        ASSERT_EQ(decodeInReads(bytes, bigEndian, smallReads), expected) << visibleBytes(bytes);
        ASSERT_EQ(encodeLineByLine(expected, bigEndian), bytes) << visibleBytes(bytes);
    }
}

// UTF-16 with no lone surrogate and no odd byte decodes to valid UTF-8.
TEST(Utf16, ProperTextDecodesToValidUtf8) {
    RandomText random(8642);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = randomUtf16(random, false);
        for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
            const std::uint32_t unit = unitAt(bytes, at, false);
            const bool pair = unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size() &&
                              unitAt(bytes, at + 2, false) >= 0xDC00 && unitAt(bytes, at + 2, false) <= 0xDFFF;
            if (pair) {
                at += 2;
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                bytes[at + 1] = 'x';  // no longer a surrogate
            }
        }
        if (bytes.size() % 2) bytes.pop_back();
        const std::string decoded = decodeInReads(bytes, false, {bytes.size() / 2});
        ASSERT_EQ(validUtf8Prefix(decoded.data(), decoded.size()), decoded.size()) << visibleBytes(bytes);
    }
}

// What the decoder never writes still encodes within the room promised,
// one U+FFFD for each byte that begins nothing.
TEST(Utf16, BytesTheDecoderNeverWritesBecomeReplacements) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x80", "\xFD\xFF"},
        {"\xFF", "\xFD\xFF"},
        {"\xC3", "\xFD\xFF"},
        {"\xE4\xB8", "\xFD\xFF\xFD\xFF"},
        {"\xC0\x80", "\xFD\xFF\xFD\xFF"},
        {"\xE0\x80\x80" "a", "\xFD\xFF\xFD\xFF\xFD\xFF" "a\0"s},
        {"\xF4\x90\x80\x80", "\xFD\xFF\xFD\xFF\xFD\xFF\xFD\xFF"},
        {"\xF8\x88\x80\x80\x80", "\xFD\xFF\xFD\xFF\xFD\xFF\xFD\xFF\xFD\xFF"},
        {"\xC3" "a", "\xFD\xFF" "a\0"s},
    };
    for (const auto& [utf8, littleEndian] : cases) {
        EXPECT_EQ(visibleBytes(encode(utf8, false)), visibleBytes(littleEndian)) << visibleBytes(utf8);
    }
    RandomText random(4321);
    for (int round = 0; round < 3000; ++round) {
        std::string garbage;
        for (std::size_t n = random.next() % 80; n > 0; --n) garbage += static_cast<char>(random.next());
        encode(garbage, round % 2 != 0);
    }
}

}  // namespace
