#pragma once

// The encodings a list may come in besides UTF-8 and UTF-16: their names on
// the command line, the one assumed when none is named, and conversion of
// whole lists of lines between such an encoding and UTF-8, the working form
// of UTF-8 and UTF-16 files. A line that cannot be converted exactly must not
// match anything, so it becomes a single NUL byte: no line of a text file
// here holds one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lead_bytes.h"
#include "memory.h"

#ifndef _WIN32
#include <iconv.h>
#endif

struct LegacyEncoding {
    enum Kind {
        unknown,   // nothing known: bytes are compared as they are
        utf8,
        utf16le,
        utf16be,
        legacy,    // a code page the system converts
    };
    Kind kind = unknown;
    // The Windows code page number (936 for GBK); 0 for a locale's character
    // set that has none, which only happens off Windows.
    int codePage = 0;
    std::string name;           // as users are shown it: "gbk", "cp1252"
    std::string converterName;  // iconv's name for it; empty on Windows
};

// `--encoding=NAME`, any case: utf-8 (utf8), utf-16le, utf-16be, gbk (cp936),
// gb18030 (cp54936), big5 (cp950), shift_jis (sjis, cp932), euc-kr (cp949),
// and cpN for any code page the system converts. Nothing for another name.
std::optional<LegacyEncoding> parseLegacyEncoding(std::string_view name);

// The encoding assumed for a file that is neither marked nor valid UTF-8: on
// Windows the ANSI code page; elsewhere the locale's character set unless it
// is UTF-8 or plain ASCII, in which case nothing is known.
LegacyEncoding defaultLegacyEncoding();

// What defaultLegacyEncoding makes of a locale's character set, as
// nl_langinfo(CODESET) names it ("GBK", "UTF-8", "ANSI_X3.4-1968").
LegacyEncoding legacyEncodingOfCharacterSet(std::string_view characterSet);

// The lead bytes of the encoding's text as it is compared: none for UTF-8 and
// UTF-16 (compared as UTF-8), the code page's for the double-byte pages the
// project knows, GB18030 included (its four-byte forms are two lead+digit
// pairs). False when unknown.
bool leadBytesOfEncoding(const LegacyEncoding& encoding, LeadByteTable& out);

// The bytes of U+3000, the ideographic space, in the encoding as compared;
// empty when it has none or nothing is known.
std::string ideographicSpaceBytes(const LegacyEncoding& encoding);

enum class ConversionDirection { legacyToUtf8, utf8ToLegacy };

#ifndef _WIN32
// Owns an iconv descriptor.
class IconvDescriptor {
public:
    IconvDescriptor() = default;
    explicit IconvDescriptor(iconv_t descriptor) : descriptor_(descriptor) {}
    ~IconvDescriptor();
    IconvDescriptor(IconvDescriptor&& other) noexcept;
    IconvDescriptor& operator=(IconvDescriptor&& other) noexcept;

    bool isOpen() const { return descriptor_ != kClosed; }
    iconv_t get() const { return descriptor_; }

private:
    static inline const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
    iconv_t descriptor_ = kClosed;
};
#endif

// What one direction of conversion for one code page needs. It changes as
// it converts: one thread at a time.
struct Converter {
    ConversionDirection direction = ConversionDirection::legacyToUtf8;
    int codePage = 0;
#ifndef _WIN32
    IconvDescriptor forward;
    // UTF-8 to legacy only: iconv maps a few characters onto others' bytes
    // (U+00A5 onto "\" in CP932) and drops some (tag characters) without an
    // error, so each character met is tried once both ways (`backward`) and
    // the answer kept in `exactness`, one byte a code point; made when first
    // needed, as most lists never take that way.
    IconvDescriptor backward;
    OwnedBytes exactness;
    // UTF-8 to legacy only: the legacy bytes of each character of the Basic
    // Multilingual Plane met so far, found once through iconv and checked
    // both ways, so that a list of a few thousand distinct characters costs a
    // few thousand calls, not one conversion of every byte. Up to four bytes
    // a character in `forms`; `formLengths` holds 0 for untried, kNoForm
    // for one with no exact form.
    OwnedBytes forms;
    OwnedBytes formLengths;
    // The same forms of up to three bytes as the conversion's inner loop
    // reads them, one load a character: four bytes an entry, the form then
    // its length in the last byte, all zero for any other character. Two-byte
    // UTF-8 characters have entries of their own past the three-byte ones, so
    // that an overlong three-byte form finds none.
    OwnedBytes quickForms;
#endif
};

// Nothing when the encoding is not a code page or the system cannot convert it.
std::optional<Converter> openConverter(const LegacyEncoding& encoding, ConversionDirection direction);

struct ConvertedLines {
    OwnedBytes bytes;
    std::size_t length = 0;
    std::size_t failedLines = 0;  // lines turned into a NUL
};

// Converts a text whose lines end at LF (a CR before it converts as itself).
// A line holding a byte sequence invalid in the source or a character the
// target cannot hold exactly becomes one NUL byte followed by its ending.
// The text goes to the system in large pieces; only a piece that fails is
// taken apart.
ConvertedLines convertLines(Converter& converter, std::string_view text);
