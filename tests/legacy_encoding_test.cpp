#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "legacy_encoding.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string visible(std::string_view bytes) {
    std::string out;
    for (unsigned char byte : bytes) {
        char hex[8];
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += static_cast<char>(byte);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

// Wine converts no GB18030 (code page 54936); Windows does.
bool unavailableHere(std::string_view name) {
#ifdef _WIN32
    return (name == "gb18030" || name == "GB18030") && !IsValidCodePage(54936);
#else
    (void)name;
    return false;
#endif
}

LegacyEncoding encodingNamed(const char* name) {
    std::optional<LegacyEncoding> encoding = parseLegacyEncoding(name);
    EXPECT_TRUE(encoding.has_value()) << name;
    return encoding.value_or(LegacyEncoding{});
}

struct Result {
    std::string text;
    std::size_t failedLines = 0;
};

Result convert(const char* encodingName, ConversionDirection direction, std::string_view text) {
    std::optional<Converter> converter = openConverter(encodingNamed(encodingName), direction);
    if (!converter) {
        ADD_FAILURE() << "no converter for " << encodingName;
        return {};
    }
    const ConvertedLines converted = convertLines(*converter, text);
    return {std::string(converted.bytes.get(), converted.length), converted.failedLines};
}

TEST(LegacyEncoding, Names) {
    const struct {
        const char* name;
        LegacyEncoding::Kind kind;
        int codePage;
        const char* shown;
    } accepted[] = {
        {"utf-8", LegacyEncoding::utf8, 0, "utf-8"},
        {"UTF8", LegacyEncoding::utf8, 0, "utf-8"},
        {"cp65001", LegacyEncoding::utf8, 0, "utf-8"},
        {"utf-16le", LegacyEncoding::utf16le, 0, "utf-16le"},
        {"UTF-16BE", LegacyEncoding::utf16be, 0, "utf-16be"},
        {"gbk", LegacyEncoding::legacy, 936, "gbk"},
        {"CP936", LegacyEncoding::legacy, 936, "gbk"},
        {"GB18030", LegacyEncoding::legacy, 54936, "gb18030"},
        {"Big5", LegacyEncoding::legacy, 950, "big5"},
        {"cp950", LegacyEncoding::legacy, 950, "big5"},
        {"Shift_JIS", LegacyEncoding::legacy, 932, "shift_jis"},
        {"sjis", LegacyEncoding::legacy, 932, "shift_jis"},
        {"cp932", LegacyEncoding::legacy, 932, "shift_jis"},
        {"EUC-KR", LegacyEncoding::legacy, 949, "euc-kr"},
        {"cp949", LegacyEncoding::legacy, 949, "euc-kr"},
        {"CP1252", LegacyEncoding::legacy, 1252, "cp1252"},
        {"cp437", LegacyEncoding::legacy, 437, "cp437"},
    };
    for (const auto& c : accepted) {
        if (unavailableHere(c.name)) continue;
        const std::optional<LegacyEncoding> encoding = parseLegacyEncoding(c.name);
        ASSERT_TRUE(encoding.has_value()) << c.name;
        EXPECT_EQ(c.kind, encoding->kind) << c.name;
        EXPECT_EQ(c.codePage, encoding->codePage) << c.name;
        EXPECT_EQ(c.shown, encoding->name) << c.name;
    }
    // Unknown names and numbers; EBCDIC (1026) and UTF-7 (65000), where
    // ASCII is not itself.
    for (const char* name : {"", "latin1", "gbk2", "utf-16", "cp", "cp12345", "cp99999", "cpx936", "cp-936",
                             "cp1026", "cp65000"}) {
        EXPECT_FALSE(parseLegacyEncoding(name).has_value()) << name;
    }
}

TEST(LegacyEncoding, LocaleCharacterSets) {
    const struct {
        const char* characterSet;
        LegacyEncoding::Kind kind;
        const char* shown;
    } cases[] = {
        {"UTF-8", LegacyEncoding::unknown, ""},
        {"utf8", LegacyEncoding::unknown, ""},
        {"ANSI_X3.4-1968", LegacyEncoding::unknown, ""},
        {"", LegacyEncoding::unknown, ""},
        {"GBK", LegacyEncoding::legacy, "gbk"},
        {"GB2312", LegacyEncoding::legacy, "gbk"},
        {"BIG5", LegacyEncoding::legacy, "big5"},
        {"EUC-KR", LegacyEncoding::legacy, "euc-kr"},
        {"NO-SUCH-SET", LegacyEncoding::unknown, ""},
#ifndef _WIN32
        {"ISO-8859-15", LegacyEncoding::legacy, "iso-8859-15"},
#endif
    };
    for (const auto& c : cases) {
        const LegacyEncoding encoding = legacyEncodingOfCharacterSet(c.characterSet);
        EXPECT_EQ(c.kind, encoding.kind) << c.characterSet;
        EXPECT_EQ(c.shown, encoding.name) << c.characterSet;
    }
}

TEST(LegacyEncoding, Default) {
#ifdef _WIN32
    const LegacyEncoding encoding = defaultLegacyEncoding();
    if (GetACP() == CP_UTF8) {
        EXPECT_EQ(LegacyEncoding::utf8, encoding.kind);
    } else {
        EXPECT_EQ(LegacyEncoding::legacy, encoding.kind);
        EXPECT_EQ(static_cast<int>(GetACP()), encoding.codePage);
    }
    if (GetACP() == 936) {
        EXPECT_EQ("gbk", encoding.name);
    }
#else
    const char* saved = std::getenv("LC_ALL");
    const std::string savedValue = saved ? saved : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(LegacyEncoding::unknown, defaultLegacyEncoding().kind);
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(LegacyEncoding::unknown, defaultLegacyEncoding().kind);  // a UTF-8 locale tells nothing of other files
    if (saved) {
        setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
#endif
}

TEST(LegacyEncoding, LeadBytesAndIdeographicSpace) {
    const struct {
        const char* name;
        bool anyLead;
        const char* space;
    } cases[] = {
        {"gbk", true, "\xA1\xA1"},     {"gb18030", true, "\xA1\xA1"}, {"big5", true, "\xA1\x40"},
        {"shift_jis", true, "\x81\x40"}, {"euc-kr", true, "\xA1\xA1"}, {"utf-8", false, "\xE3\x80\x80"},
        {"cp1252", false, ""},
    };
    for (const auto& c : cases) {
        if (unavailableHere(c.name)) continue;
        const LegacyEncoding encoding = encodingNamed(c.name);
        LeadByteTable table;
        ASSERT_TRUE(leadBytesOfEncoding(encoding, table)) << c.name;
        EXPECT_EQ(c.anyLead, table.any()) << c.name;
        EXPECT_EQ(visible(c.space), visible(ideographicSpaceBytes(encoding))) << c.name;
    }
    LeadByteTable table;
    EXPECT_FALSE(leadBytesOfEncoding(LegacyEncoding{}, table));
    EXPECT_EQ("", ideographicSpaceBytes(LegacyEncoding{}));
}

// Real text both ways, in lines ended by CR LF, by LF and by nothing.
TEST(LegacyEncoding, RoundTrips) {
    const struct {
        const char* name;
        const char* utf8;
        const char* legacy;
    } cases[] = {
        {"gbk", "中文列表", "\xD6\xD0\xCE\xC4\xC1\xD0\xB1\xED"},
        {"gb18030", "中文À😀", "\xD6\xD0\xCE\xC4\x81\x30\x86\x38\x94\x39\xFC\x36"},
        {"big5", "中文資料", "\xA4\xA4\xA4\xE5\xB8\xEA\xAE\xC6"},
        // ASCII's backslash and tilde stay themselves, as on Windows.
        {"shift_jis", "日本語テキスト\\~", "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67\\~"},
        {"euc-kr", "한국어 목록", "\xC7\xD1\xB1\xB9\xBE\xEE\x20\xB8\xF1\xB7\xCF"},
        {"cp1252", "café €", "caf\xE9 \x80"},
    };
    for (const auto& c : cases) {
        if (unavailableHere(c.name)) continue;
        const auto text = [](std::string word) { return word + "\r\n" + "id 42 " + word + "\n\n" + word; };
        const Result toLegacy = convert(c.name, ConversionDirection::utf8ToLegacy, text(c.utf8));
        EXPECT_EQ(visible(text(c.legacy)), visible(toLegacy.text)) << c.name;
        EXPECT_EQ(0u, toLegacy.failedLines) << c.name;
        const Result toUtf8 = convert(c.name, ConversionDirection::legacyToUtf8, text(c.legacy));
        EXPECT_EQ(visible(text(c.utf8)), visible(toUtf8.text)) << c.name;
        EXPECT_EQ(0u, toUtf8.failedLines) << c.name;
    }
}

// A line that cannot be converted exactly becomes a NUL and its ending; the
// lines around it convert as they are.
TEST(LegacyEncoding, FailedLines) {
    struct Line {
        const char* source;
        const char* target;  // nullptr: the line fails
        const char* ending;
    };
    const struct {
        const char* name;
        ConversionDirection direction;
        std::vector<Line> lines;
    } cases[] = {
        // UTF-8 into GBK: Hangul, an emoji and a tag character have no form.
        {"gbk", ConversionDirection::utf8ToLegacy, {{"中", "\xD6\xD0", "\r\n"}, {"ab한cd", nullptr, "\n"}, {"x", "x", ""}}},
        {"gbk", ConversionDirection::utf8ToLegacy, {{"😀 first", nullptr, "\r\n"}, {"中", "\xD6\xD0", "\n"}}},
        {"gbk", ConversionDirection::utf8ToLegacy, {{"中", "\xD6\xD0", "\n"}, {"last 한", nullptr, "\r\n"}}},
        {"gbk", ConversionDirection::utf8ToLegacy, {{"中", "\xD6\xD0", "\r\n"}, {"last 한", nullptr, ""}}},
        {"gbk", ConversionDirection::utf8ToLegacy,
         {{"a", "a", "\n"}, {"한", nullptr, "\n"}, {"😀", nullptr, "\r\n"}, {"a\xF3\xA0\x81\x81", nullptr, "\n"}, {"b", "b", ""}}},
        {"gbk", ConversionDirection::utf8ToLegacy, {{"한", nullptr, ""}}},
        // Invalid UTF-8 in the source.
        {"gbk", ConversionDirection::utf8ToLegacy, {{"a\xE4\xB8", nullptr, "\n"}, {"\xC3", nullptr, ""}}},
        // Characters iconv would map onto others' bytes: the yen sign and the
        // overline are not "\" and "~".
        {"shift_jis", ConversionDirection::utf8ToLegacy,
         {{"¥100", nullptr, "\n"}, {"\\100", "\\100", "\n"}, {"a‾", nullptr, "\n"}, {"~", "~", ""}}},
        {"cp1252", ConversionDirection::utf8ToLegacy, {{"café", "caf\xE9", "\r\n"}, {"中", nullptr, "\n"}}},
        // Invalid GBK: a lead byte without its second byte (before a space, a
        // CR, an LF, the end of the text) or with one that cannot follow it.
        {"gbk", ConversionDirection::legacyToUtf8,
         {{"\xD6\xD0\x81 x", nullptr, "\r\n"}, {"\xD6\xD0\xCE\xC4", "中文", "\n"}, {"abc", "abc", ""}}},
        {"gbk", ConversionDirection::legacyToUtf8, {{"\x81", nullptr, "\r\n"}, {"a\x81", nullptr, "\n"}, {"\xD6\x7F", nullptr, "\n"}, {"b", "b", "\n"}}},
        {"gbk", ConversionDirection::legacyToUtf8, {{"ok", "ok", "\n"}, {"\xD6\xD0\xD6", nullptr, ""}}},
        {"big5", ConversionDirection::legacyToUtf8, {{"\xA4\xA4", "中", "\n"}, {"\xA4\x0D", nullptr, "\r\n"}}},
    };
    for (const auto& c : cases) {
        std::string source;
        std::string expected;
        std::size_t failures = 0;
        for (const Line& line : c.lines) {
            source += std::string(line.source) + line.ending;
            expected += (line.target ? std::string(line.target) : std::string(1, '\0')) + line.ending;
            failures += line.target == nullptr;
        }
        const Result result = convert(c.name, c.direction, source);
        EXPECT_EQ(visible(expected), visible(result.text)) << c.name << " " << visible(source);
        EXPECT_EQ(failures, result.failedLines) << c.name << " " << visible(source);
    }
}

// Characters met before come from what was learned of them, two
// three-byte ones at a time where they follow each other; what was not
// learned, or is no character, fails its line as ever. Each text's first
// line brings in its characters, so that later lines meet them known, and
// the text ends in ASCII, so that they are not among its last few bytes.
TEST(LegacyEncoding, KnownCharacters) {
    struct Line {
        const char* source;
        const char* target;  // nullptr: the line fails
    };
    const struct {
        const char* name;
        std::vector<Line> lines;
    } cases[] = {
        {"gbk",
         {{"中文é", "\xD6\xD0\xCE\xC4\xA8\xA6"},
          {"文中中文文", "\xCE\xC4\xD6\xD0\xD6\xD0\xCE\xC4\xCE\xC4"},
          {"中한", nullptr},
          {"한中", nullptr},
          {"é中é文", "\xA8\xA6\xD6\xD0\xA8\xA6\xCE\xC4"}}},
        // An overlong form of é, a surrogate and a cut three-byte sequence
        // are no characters, é known or not.
        {"gbk",
         {{"é", "\xA8\xA6"},
          {"ab\xE0\x83\xA9" "cd", nullptr},
          {"\xED\xA0\x80\xED\xB0\x80", nullptr},
          {"中\xE4\xB8" "a", nullptr},
          {"é", "\xA8\xA6"}}},
        // The failing line is only itself, however far its start lies back.
        {"gbk", {{"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"}, {"0123456789 中 0123456789 한", nullptr},
                 {"中", "\xD6\xD0"}}},
        // Four-byte forms among two-byte ones.
        {"gb18030", {{"À中", "\x81\x30\x86\x38\xD6\xD0"}, {"中À中中À", "\xD6\xD0\x81\x30\x86\x38\xD6\xD0\xD6\xD0\x81\x30\x86\x38"}}},
        // Forms of one byte, for two-byte and three-byte characters.
        {"cp1252", {{"é€", "\xE9\x80"}, {"€€é€ café", "\x80\x80\xE9\x80 caf\xE9"}}},
    };
    for (const auto& c : cases) {
        if (unavailableHere(c.name)) continue;
        std::string source;
        std::string expected;
        std::size_t failures = 0;
        for (const Line& line : c.lines) {
            source += std::string(line.source) + "\n";
            expected += (line.target ? std::string(line.target) : std::string(1, '\0')) + "\n";
            failures += line.target == nullptr;
        }
        source += "the end of the text";
        expected += "the end of the text";
        const Result result = convert(c.name, ConversionDirection::utf8ToLegacy, source);
        EXPECT_EQ(visible(expected), visible(result.text)) << c.name << " " << visible(source);
        EXPECT_EQ(failures, result.failedLines) << c.name << " " << visible(source);
    }
}

// A character cut short by the end of the text is not completed from the
// bytes that follow it in memory: its line fails.
TEST(LegacyEncoding, TheTextEndsWhereItsViewEnds) {
    const struct {
        const char* name;
        ConversionDirection direction;
        std::string_view whole;
        std::size_t cut;  // the bytes converted
    } cases[] = {
        {"gbk", ConversionDirection::utf8ToLegacy, "x\n\xC3\xA9", 3},                   // é
        {"gbk", ConversionDirection::utf8ToLegacy, "x\n\xE4\xB8\xAD", 3},               // 中
        {"gbk", ConversionDirection::utf8ToLegacy, "x\n\xE4\xB8\xAD", 4},
        {"gb18030", ConversionDirection::utf8ToLegacy, "x\n\xF0\x9F\x98\x80", 5},      // 😀
        {"gbk", ConversionDirection::legacyToUtf8, "x\n\xD6\xD0", 3},                   // 中
    };
    for (const auto& c : cases) {
        if (unavailableHere(c.name)) continue;
        const Result result = convert(c.name, c.direction, c.whole.substr(0, c.cut));
        EXPECT_EQ(visible(std::string("x\n") + '\0'), visible(result.text)) << c.name << " " << visible(c.whole);
        EXPECT_EQ(1u, result.failedLines) << c.name << " " << visible(c.whole);
    }
}

// Megabytes at once: the output outgrows its first estimate (GB18030's
// four-byte forms), and on Windows the text goes in pieces, a failure
// anywhere among them.
TEST(LegacyEncoding, LargeTexts) {
    const struct {
        const char* name;
        const char* utf8;
        const char* legacy;
        std::size_t failEvery;  // 0: no failures
    } cases[] = {
        {"gbk", "中文列表", "\xD6\xD0\xCE\xC4\xC1\xD0\xB1\xED", 997},
        {"gb18030", "À中😀", "\x81\x30\x86\x38\xD6\xD0\x94\x39\xFC\x36", 0},
    };
    for (const auto& c : cases) {
        if (unavailableHere(c.name)) continue;
        std::string utf8;
        std::string legacy;    // the lines that convert, in the encoding
        std::string utf8Kept;  // and in UTF-8
        std::string expected;
        std::size_t failures = 0;
        for (std::size_t line = 0; utf8.size() < 3'000'000; ++line) {
            const std::string number = std::to_string(line);
            const char* ending = line % 3 == 0 ? "\r\n" : "\n";
            if (c.failEvery != 0 && line % c.failEvery == 5) {
                utf8 += number + "한" + ending;
                expected += std::string(1, '\0') + ending;
                ++failures;
                continue;
            }
            const std::string utf8Line = std::string(c.utf8) + number + c.utf8 + c.utf8 + ending;
            const std::string legacyLine = std::string(c.legacy) + number + c.legacy + c.legacy + ending;
            utf8 += utf8Line;
            utf8Kept += utf8Line;
            legacy += legacyLine;
            expected += legacyLine;
        }
        const Result toLegacy = convert(c.name, ConversionDirection::utf8ToLegacy, utf8);
        EXPECT_EQ(failures, toLegacy.failedLines) << c.name;
        EXPECT_TRUE(expected == toLegacy.text) << c.name;
        const Result back = convert(c.name, ConversionDirection::legacyToUtf8, legacy);
        EXPECT_EQ(0u, back.failedLines) << c.name;
        EXPECT_TRUE(utf8Kept == back.text) << c.name;
    }
}

}  // namespace
