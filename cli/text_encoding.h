#pragma once

// Each file is read in its own encoding, found from its bytes: a byte-order
// mark decides; else UTF-8 when the bytes are valid UTF-8; else the legacy
// encoding (named by --encoding, or the system's). UTF-16 is read as UTF-8
// and written back as UTF-16, so lines are compared in one of three forms.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter_settings.h"
#include "legacy_encoding.h"
#include "line_reader.h"
#include "utf16_text.h"

enum class Encoding {
    bytes,  // nothing known: compared as they are (raw modes, an unknown legacy encoding)
    ascii,  // nothing but ASCII: the same bytes in every encoding
    utf8,
    utf16le,
    utf16be,
    legacy,  // the run's legacy code page
};

// The form lines are compared in.
enum class TextForm { bytes, ascii, utf8, legacy };
TextForm formOf(Encoding encoding);

bool isUtf16(Encoding encoding);

// A file's encoding as found, and whether a byte-order mark opened it.
struct FileEncoding {
    Encoding encoding = Encoding::bytes;
    bool marked = false;
};

// The encoding's name, as messages show it: "UTF-8", "UTF-16LE", "gbk".
std::string nameOf(const FileEncoding& file, const LegacyEncoding& legacy);

// What the first bytes of a file tell of its mark: `undecided` while they
// could still open one and more may come.
enum class MarkFound { undecided, none, utf8, utf16le, utf16be };
MarkFound markOf(const char* bytes, std::size_t held, bool atEnd);
std::size_t lengthOf(MarkFound mark);

// The encoding that the legacy one reads an unmarked file as.
Encoding encodingOfLegacy(const LegacyEncoding& legacy);

// The encoding of an unmarked file from its bytes: all of it when `whole`,
// else its first read, whose last character may be cut. Nothing while the
// bytes are ASCII and more may come: ASCII reads alike in every encoding.
std::optional<Encoding> encodingOfUnmarked(const char* bytes, std::size_t length, bool whole,
                                           const LegacyEncoding& legacy);

// Whether a file that holds NUL bytes looks like UTF-16 without a mark:
// most NULs of its first bytes on one side of the code units. `bigEndian`
// tells which.
bool looksLikeUnmarkedUtf16(const char* bytes, std::size_t length, bool& bigEndian);

// A UTF-16 text's reads, decoded into UTF-8 as they arrive.
class Utf16Reads {
public:
    Utf16Reads(ReadSome raw, bool bigEndian) : raw_(raw), decoder_{bigEndian} {}
    long long operator()(char* into, std::size_t capacity);

private:
    ReadSome raw_;
    Utf16Decoder decoder_;
    std::vector<char> rawBytes_;
    std::vector<char> decoded_;
    std::size_t handedOut_ = 0;  // of decoded_
    bool ended_ = false;
};

// Writes UTF-8 output as UTF-16. Every write holds whole lines (and a
// byte-order mark), never a character cut in two.
struct Utf16Writes {
    WriteAll write;
    bool bigEndian;
    std::vector<char> encoded{};

    bool operator()(const char* bytes, std::size_t length);
};

// Lines of a UTF-8 text that hold an invalid sequence, in [begin, end):
// counted line by line from the first invalid byte on, so valid text costs
// one pass of the validator.
std::size_t countInvalidUtf8Lines(const char* text, std::size_t length);
