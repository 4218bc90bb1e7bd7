#pragma once

// The removal rule as exact examples, shared by every way of running it: the
// core pass, sievra and the window. `original` and `removal` are the texts as
// pasted into the two boxes (CR LF breaks), `result` exactly what a run
// appends to an empty result box, which is also sievra's output. Every row
// holds under code page 936 (GBK) and is valid GBK text, so a box keeps it
// byte for byte. A CR or LF is never the second byte of a GBK character: the
// cases of a break hidden inside a character live with the splitting tests.

struct RemovalCase {
    const char* name;
    const char* original;
    const char* removal;
    const char* result;
};

inline constexpr RemovalCase kRemovalCases[] = {
    {"the window's example", "11111\r\n22222\r\n33333\r\n44444", "22222\r\n33333\r\n", "11111\r\n44444"},
    {"both boxes empty", "", "", ""},
    {"removal box empty", "a\r\nb\r\nc", "", "a\r\nb\r\nc"},
    {"original box empty", "", "a\r\nb", ""},
    {"one line, nothing removed", "a", "", "a"},
    {"last line kept: no break after it", "a\r\nb\r\nc", "b", "a\r\nc"},
    {"last line removed: the kept line before keeps its break", "a\r\nb\r\nc", "c", "a\r\nb\r\n"},
    {"last two removed", "a\r\nb\r\nc", "c\r\nb", "a\r\n"},
    {"a final break makes no empty line", "a\r\nb\r\n", "x", "a\r\nb"},
    {"a final break after a removed last line", "a\r\nb\r\n", "b", "a\r\n"},
    {"everything removed", "a\r\nb\r\nc", "c\r\na\r\nb", ""},
    {"every copy of a listed line goes", "a\r\nb\r\na\r\nc\r\na", "a", "b\r\nc\r\n"},
    {"a removal list with repeats", "a\r\nb", "a\r\na\r\na", "b"},
    {"an empty line in the middle stays", "a\r\n\r\nb", "x", "a\r\n\r\nb"},
    {"an empty last line appends nothing", "a\r\n\r\n", "x", "a\r\n"},
    {"an original of one empty line", "\r\n", "x", ""},
    {"an empty removal line removes empty lines", "a\r\n\r\nb", "\r\n", "a\r\nb"},
    {"a removal box ending in an empty line", "a\r\n\r\nb", "x\r\n\r\n", "a\r\nb"},
    {"an empty removal line matches only empty lines", "\r\n \r\nb", "\r\nb", " \r\n"},
    {"the removal box's final break adds no empty line", "a\r\n\r\nb", "x\r\n", "a\r\n\r\nb"},
    {"equality is byte for byte", "Ab\r\nab\r\nab \r\n ab\r\nab\t", "ab", "Ab\r\nab \r\n ab\r\nab\t"},
    {"lone CR and lone LF are ordinary bytes", "a\rb\r\nc\nd\r\ne", "x\r\nc\nd", "a\rb\r\ne"},
    {"a line ending in a lone CR", "a\r\r\nb", "a", "a\r\r\nb"},
    // Two-byte characters are kept and removed whole.
    {"two-byte lines", "\xD6\xD0\r\n\xCE\xC4\r\n\xD6\xD0\xCE\xC4", "\xCE\xC4", "\xD6\xD0\r\n\xD6\xD0\xCE\xC4"},
    // Counted from the line's start, the pairs end just before the CR LF;
    // counted from the second byte, the last pair would take the CR.
    {"a line ending in a two-byte character", "\xD6\xD0\xCE\xC4\r\nx", "x", "\xD6\xD0\xCE\xC4\r\n"},
    // 0x80 (the euro sign) is one byte in 936, not a lead byte.
    {"a line ending in 0x80", "a\x80\r\nb\r\nc", "a\x80", "b\r\nc"},
};
