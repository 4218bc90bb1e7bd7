#include "encoding_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

// A byte that is no character of its text stands for itself in a line's
// code points, above every code point.
constexpr char32_t kLoneByte = 0x110000;

bool isLoneByte(char32_t unit) { return unit >= kLoneByte; }

// ---- UTF-8

// The strict sequence at `at`: its length and code point, or 0 when none
// starts there (overlong forms, surrogates, beyond U+10FFFF, cut short).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if ((byte & 0xC0u) != 0x80u) return 0;
        codePoint = codePoint << 6 | (byte & 0x3Fu);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint;
        const std::size_t length = utf8SequenceAt(text, at, codePoint);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Whether `text` is valid UTF-8 but for its last 1 to 3 bytes, which some
// bytes after them would make one valid sequence.
bool isValidUtf8CutShort(std::string_view text) {
    for (std::size_t cut = 1; cut <= 3 && cut <= text.size(); ++cut) {
        const std::string_view whole = text.substr(0, text.size() - cut);
        const std::string_view tail = text.substr(text.size() - cut);
        if (!isValidUtf8(whole)) continue;
        // Only a sequence's second byte has a range of its own; any
        // continuation byte will do after it.
        for (int second = 0x80; second <= 0xBF; ++second) {
            std::string finished(tail);
            if (finished.size() == 1) finished += static_cast<char>(second);
            for (;;) {
                char32_t codePoint;
                if (utf8SequenceAt(finished, 0, codePoint) == finished.size()) return true;
                if (finished.size() == 4) break;
                finished += '\x80';
            }
        }
    }
    return false;
}

void appendUtf8(char32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// ---- UTF-16: read as UTF-8, and what UTF-8 cannot hold kept so that it is
// written back as it came: a lone surrogate as the three bytes it would be,
// an odd last byte as FF and that byte.

std::string decodeUtf16(std::string_view raw, bool bigEndian) {
    const auto unitAt = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(raw[at]);
        const auto second = static_cast<unsigned char>(raw[at + 1]);
        return bigEndian ? char32_t(first << 8 | second) : char32_t(second << 8 | first);
    };
    std::string out;
    std::size_t at = 0;
    for (; at + 2 <= raw.size(); at += 2) {
        const char32_t unit = unitAt(at);
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 4 <= raw.size()) {
            const char32_t next = unitAt(at + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), out);
                at += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            appendUtf8(unit, out);
        }
    }
    if (at < raw.size()) {
        out += '\xFF';
        out += raw[at];
    }
    return out;
}

void appendUnit(char32_t unit, bool bigEndian, std::string& out) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

// The inverse of decodeUtf16, for text it wrote.
std::string encodeUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead == 0xFF && at + 1 < text.size()) {
            out += text[at + 1];
            at += 2;
            continue;
        }
        char32_t codePoint;
        std::size_t length = utf8SequenceAt(text, at, codePoint);
        if (length == 0 && lead == 0xED && text.size() - at >= 3) {  // a lone surrogate
            codePoint = (lead & 0x0Fu) << 12 | (text[at + 1] & 0x3Fu) << 6 | (text[at + 2] & 0x3Fu);
            length = 3;
        }
        if (length == 0) {
            appendUnit(0xFFFD, bigEndian, out);  // never in text decodeUtf16 wrote
            ++at;
            continue;
        }
        if (codePoint >= 0x10000) {
            appendUnit(0xD800 + ((codePoint - 0x10000) >> 10), bigEndian, out);
            appendUnit(0xDC00 + ((codePoint - 0x10000) & 0x3FF), bigEndian, out);
        } else {
            appendUnit(codePoint, bigEndian, out);
        }
        at += length;
    }
    return out;
}

// ---- GBK, by the system's converter, a character at a time.

bool isGbkLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

#ifdef _WIN32
constexpr UINT kGbk = 936;

std::optional<char32_t> gbkCharacter(std::string_view bytes) {
    wchar_t units[4];
    const int count = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                          units, 4);
    if (count != 1) return std::nullopt;
    return static_cast<char32_t>(units[0]);
}

// The bytes of `codePoint` in GBK when it has a form there that reads back as itself.
bool hasGbkForm(char32_t codePoint) {
    if (codePoint >= 0x10000) return false;  // GBK holds nothing beyond the first plane
    const wchar_t unit = static_cast<wchar_t>(codePoint);
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int count = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, 8, nullptr, &usedDefault);
    if (count <= 0 || usedDefault) return false;
    const std::optional<char32_t> back = gbkCharacter({bytes, static_cast<std::size_t>(count)});
    return back && *back == codePoint;
}
#else
class Iconv {
public:
    Iconv(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    ~Iconv() {
        if (descriptor_ != reinterpret_cast<iconv_t>(-1)) iconv_close(descriptor_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // All of `in` converted, or nothing.
    std::optional<std::string> convert(std::string_view in) const {
        if (descriptor_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
        std::string input(in);
        char buffer[64];
        char* inAt = input.data();
        std::size_t inLeft = input.size();
        char* outAt = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(descriptor_, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
            return std::nullopt;
        }
        if (iconv(descriptor_, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(outAt - buffer));
    }

private:
    iconv_t descriptor_;
};

std::optional<char32_t> gbkCharacter(std::string_view bytes) {
    static const Iconv toUtf32("UTF-32LE", "GBK");
    const std::optional<std::string> out = toUtf32.convert(bytes);
    if (!out || out->size() != 4) return std::nullopt;
    char32_t codePoint = 0;
    for (int k = 3; k >= 0; --k) codePoint = codePoint << 8 | static_cast<unsigned char>((*out)[k]);
    return codePoint;
}

bool hasGbkForm(char32_t codePoint) {
    static const Iconv fromUtf32("GBK", "UTF-32LE");
    std::string in;
    for (int k = 0; k < 4; ++k) in += static_cast<char>(codePoint >> (8 * k) & 0xFF);
    const std::optional<std::string> bytes = fromUtf32.convert(in);
    if (!bytes) return false;
    const std::optional<char32_t> back = gbkCharacter(*bytes);
    return back && *back == codePoint;
}
#endif

// ---- Lines and their text

// How a file's bytes make characters: as UTF-8, as GBK, or each byte its
// own (an unknown encoding).
enum class Form { bytes, utf8, gbk };

// A line's characters: code points, and lone bytes for what is no character.
std::u32string charactersOf(std::string_view line, Form form) {
    std::u32string characters;
    for (std::size_t at = 0; at < line.size();) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if (byte < 0x80) {
            characters += static_cast<char32_t>(byte);
            ++at;
            continue;
        }
        if (form == Form::utf8) {
            char32_t codePoint;
            if (const std::size_t length = utf8SequenceAt(line, at, codePoint)) {
                characters += codePoint;
                at += length;
                continue;
            }
        } else if (form == Form::gbk) {
            const std::size_t length = isGbkLead(byte) && at + 1 < line.size() ? 2 : 1;
            if (const std::optional<char32_t> codePoint = gbkCharacter(line.substr(at, length))) {
                characters += *codePoint;
            } else {
                for (std::size_t k = 0; k < length; ++k) {
                    characters += kLoneByte + static_cast<unsigned char>(line[at + k]);
                }
            }
            at += length;
            continue;
        }
        characters += kLoneByte + byte;
        ++at;
    }
    return characters;
}

bool hasLoneByte(const std::u32string& characters) {
    return std::any_of(characters.begin(), characters.end(), isLoneByte);
}

struct Line {
    std::string text;    // without its break
    std::string ending;  // its break as it was: CR LF, LF or nothing
};

std::vector<Line> linesOf(std::string_view text, bool crLf) {
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\n') continue;
        const bool cr = at > start && text[at - 1] == '\r';
        if (crLf && !cr) continue;
        const std::size_t end = cr ? at - 1 : at;
        lines.push_back({std::string(text.substr(start, end - start)), std::string(text.substr(end, at + 1 - end))});
        start = at + 1;
    }
    if (start < text.size()) lines.push_back({std::string(text.substr(start)), ""});
    return lines;
}

// LF-ended pieces of `text` that are not valid UTF-8.
std::size_t invalidPieces(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        count += isValidUtf8(text.substr(start, end - start)) ? 0 : 1;
        start = end;
    }
    return count;
}

struct FileText {
    DetectedFile found;
    std::string text;  // as compared: UTF-16 decoded, without its byte-order mark
    std::string mark;  // the mark's own bytes
};

ReferenceEncoding encodingOfLegacy(ReferenceLegacy legacy) {
    switch (legacy) {
        case ReferenceLegacy::unknown: return ReferenceEncoding::unknown;
        case ReferenceLegacy::utf8: return ReferenceEncoding::utf8;
        case ReferenceLegacy::utf16le: return ReferenceEncoding::utf16le;
        case ReferenceLegacy::utf16be: return ReferenceEncoding::utf16be;
        case ReferenceLegacy::gbk: return ReferenceEncoding::legacy;
    }
    return ReferenceEncoding::unknown;
}

bool isAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool hasNul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// The encoding that unmarked bytes show: nothing while they are ASCII and
// more may come; UTF-8 when valid, the end possibly cut short unless they
// are all of the file; else the legacy one.
std::optional<ReferenceEncoding> unmarkedEncoding(std::string_view bytes, bool whole, ReferenceLegacy legacy) {
    if (!hasNul(bytes) && isAscii(bytes)) {
        if (whole) return ReferenceEncoding::ascii;
        return std::nullopt;
    }
    if (!hasNul(bytes) && (isValidUtf8(bytes) || (!whole && isValidUtf8CutShort(bytes)))) {
        return ReferenceEncoding::utf8;
    }
    return encodingOfLegacy(legacy);
}

FileText withMarkSetApart(std::string_view raw, DetectedFile found) {
    FileText file{found, std::string(raw), ""};
    if (found.encoding == ReferenceEncoding::utf16le || found.encoding == ReferenceEncoding::utf16be) {
        file.text = decodeUtf16(raw, found.encoding == ReferenceEncoding::utf16be);
        if (found.marked) file.mark = std::string(raw.substr(0, 2));
    } else if (found.marked) {
        file.mark = std::string(raw.substr(0, 3));
    }
    if (found.marked) file.text.erase(0, 3);  // a UTF-16 mark decodes to UTF-8's
    return file;
}

std::optional<DetectedFile> markedEncoding(std::string_view raw) {
    if (raw.starts_with("\xEF\xBB\xBF")) return DetectedFile{ReferenceEncoding::utf8, true};
    if (raw.starts_with("\xFF\xFE")) return DetectedFile{ReferenceEncoding::utf16le, true};
    if (raw.starts_with("\xFE\xFF")) return DetectedFile{ReferenceEncoding::utf16be, true};
    return std::nullopt;
}

FileText removalFile(std::string_view raw, ReferenceLegacy legacy) {
    if (const std::optional<DetectedFile> marked = markedEncoding(raw)) return withMarkSetApart(raw, *marked);
    return withMarkSetApart(raw, {*unmarkedEncoding(raw, true, legacy), false});
}

FileText originalFile(std::string_view raw, const ReferenceReads& reads, ReferenceLegacy legacy) {
    if (const std::optional<DetectedFile> marked = markedEncoding(raw)) return withMarkSetApart(raw, *marked);
    // The first read that is not ASCII decides.
    std::optional<ReferenceEncoding> found = unmarkedEncoding(raw.substr(0, reads.head), reads.headAtEnd, legacy);
    std::size_t at = reads.head;
    for (const std::size_t read : reads.rest) {
        if (found) break;
        if (read == 0) continue;
        found = unmarkedEncoding(raw.substr(at, read), false, legacy);
        at += read;
    }
    return withMarkSetApart(raw, {found.value_or(ReferenceEncoding::ascii), false});
}

std::optional<Form> formOf(ReferenceEncoding encoding) {
    switch (encoding) {
        case ReferenceEncoding::ascii: return std::nullopt;
        case ReferenceEncoding::utf8:
        case ReferenceEncoding::utf16le:
        case ReferenceEncoding::utf16be: return Form::utf8;
        case ReferenceEncoding::legacy: return Form::gbk;
        case ReferenceEncoding::unknown: return Form::bytes;
    }
    return Form::bytes;
}

bool converts(Form from, Form to) { return from != to && from != Form::bytes && to != Form::bytes; }

// What of a line is compared: less the blanks at its ends under trim (the
// ideographic space among them where its own encoding has one), with ASCII
// capitals made small under ignoreCase.
std::u32string keyOf(std::u32string characters, Form form, const DetectingOptions& options) {
    if (options.trim) {
        const auto blank = [&](char32_t c) { return c == ' ' || c == '\t' || (c == 0x3000 && form != Form::bytes); };
        while (!characters.empty() && blank(characters.back())) characters.pop_back();
        std::size_t first = 0;
        while (first < characters.size() && blank(characters[first])) ++first;
        characters.erase(0, first);
    }
    if (options.ignoreCase) {
        for (char32_t& c : characters) c = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    return characters;
}

// The bytes of characters read as UTF-8 or byte for byte.
std::string bytesOf(const std::u32string& characters) {
    std::string bytes;
    for (const char32_t c : characters) {
        if (isLoneByte(c)) {
            bytes += static_cast<char>(c - kLoneByte);
        } else {
            appendUtf8(c, bytes);
        }
    }
    return bytes;
}

// A line as compared: its characters in its own file's encoding (none for
// ASCII, the same in all), and its key.
struct ComparedLine {
    std::optional<Form> form;
    std::u32string characters;
    std::u32string key;
};

ComparedLine comparedLine(const std::string& text, std::optional<Form> form, const DetectingOptions& options) {
    ComparedLine line{form, charactersOf(text, form.value_or(Form::bytes)), {}};
    line.key = keyOf(line.characters, form.value_or(Form::bytes), options);
    return line;
}

// Whether a removal line's text has a form in the original's encoding, where
// it must be converted to be compared.
bool convertsExactly(const std::u32string& characters, Form to) {
    return !hasLoneByte(characters) &&
           (to != Form::gbk || std::all_of(characters.begin(), characters.end(), hasGbkForm));
}

// Lines match as text: the same characters, a removal line converted into
// the original's encoding (one with no form there matches nothing); with an
// unknown encoding on one side, byte for byte.
bool matches(const ComparedLine& original, const ComparedLine& removal) {
    const Form originalForm = original.form.value_or(removal.form.value_or(Form::bytes));
    const Form removalForm = removal.form.value_or(originalForm);
    if (originalForm == removalForm) return original.key == removal.key;
    if (converts(removalForm, originalForm)) {
        return convertsExactly(removal.characters, originalForm) && original.key == removal.key;
    }
    return bytesOf(original.key) == bytesOf(removal.key);
}

}  // namespace

std::string utf8Of(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) appendUtf8(c, out);
    return out;
}

std::string utf16Of(std::u32string_view text, bool bigEndian) { return encodeUtf16(utf8Of(text), bigEndian); }

DetectingResult referenceDetectingFilter(const std::string& original, const ReferenceReads& reads,
                                         const std::vector<std::string>& removals, const DetectingOptions& options) {
    DetectingResult result;
    std::vector<FileText> lists;
    for (std::size_t k = 0; k < removals.size(); ++k) {
        lists.push_back(removalFile(removals[k], options.legacy));
        if (hasNul(lists.back().text)) {
            result.removalNotText = k;
            return result;
        }
        result.removals.push_back(lists.back().found);
    }
    const FileText originalText = originalFile(original, reads, options.legacy);
    result.original = originalText.found;
    if (hasNul(originalText.text)) {
        result.originalNotText = true;
        return result;
    }

    // Lists in another encoding than the original's are converted into its,
    // or, while it shows none, into the first list's that has one.
    std::optional<Form> target = formOf(originalText.found.encoding);
    if (original.empty()) target = Form::bytes;  // read whole, and ASCII: nothing to convert into
    for (const FileText& list : lists) {
        const std::optional<Form> form = formOf(list.found.encoding);
        if (!target && form && *form != Form::bytes) target = form;
    }

    std::vector<ComparedLine> removalLines;
    for (const FileText& list : lists) {
        const std::optional<Form> form = formOf(list.found.encoding);
        std::size_t unconverted = 0;
        if (form && target && converts(*form, *target)) {
            for (const Line& piece : linesOf(list.text, false)) {
                unconverted += convertsExactly(charactersOf(piece.text, *form), *target) ? 0 : 1;
            }
        }
        result.unconvertedLines.push_back(unconverted);
        result.removalInvalidLines.push_back(form == Form::utf8 ? invalidPieces(list.text) : 0);
        for (const Line& line : linesOf(list.text, options.crLf)) {
            removalLines.push_back(comparedLine(line.text, form, options));
        }
    }

    const std::optional<Form> originalForm = formOf(originalText.found.encoding);
    const std::vector<Line> lines = linesOf(originalText.text, options.crLf);
    std::string kept;
    std::vector<ComparedLine> keptLines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ComparedLine line = comparedLine(lines[i].text, originalForm, options);
        ++result.linesRead;
        const auto matchesLine = [&](const ComparedLine& other) { return matches(line, other); };
        if (std::any_of(removalLines.begin(), removalLines.end(), matchesLine) != options.common) continue;
        if (options.unique) {
            if (std::any_of(keptLines.begin(), keptLines.end(), matchesLine)) {
                ++result.repeats;
                continue;
            }
            keptLines.push_back(line);
        }
        ++result.linesKept;
        kept += lines[i].text;
        if (!options.crLf) {
            kept += lines[i].ending;
        } else if (i + 1 < lines.size()) {
            kept += "\r\n";  // the original's last line never gets one
        }
    }
    if (formOf(originalText.found.encoding) == Form::utf8) result.invalidLines = invalidPieces(originalText.text);
    const ReferenceEncoding encoding = originalText.found.encoding;
    const bool utf16 = encoding == ReferenceEncoding::utf16le || encoding == ReferenceEncoding::utf16be;
    result.output = originalText.mark + (utf16 ? encodeUtf16(kept, encoding == ReferenceEncoding::utf16be) : kept);
    return result;
}
