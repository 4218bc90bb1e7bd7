/*
 * Works out how a file's text is encoded and carries UTF-16 through the rest of the program as
 * UTF-8. markOf and lengthOf find and measure a byte-order mark, and encodingOfUnmarked or
 * looksLikeUnmarkedUtf16 judge text that has none, falling back to the caller's LegacyEncoding.
 * formOf maps UTF-16 to the UTF-8 form because Utf16Reads decodes it to UTF-8 for readers and
 * Utf16Writes encodes UTF-8 back for writers. nameOf words an encoding for messages.
 */
#include "text_encoding.h"

#include <algorithm>
#include <cstring>

#include "utf8_check.h"

TextForm formOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::bytes:
            return TextForm::bytes;
        case Encoding::ascii:
            return TextForm::ascii;
        case Encoding::utf8:
        case Encoding::utf16le:
        case Encoding::utf16be:
            return TextForm::utf8;
        case Encoding::legacy:
            return TextForm::legacy;
    }
    // Reached only by a value outside the enumerators.
    return TextForm::bytes;
}

bool isUtf16(Encoding encoding) { return encoding == Encoding::utf16le || encoding == Encoding::utf16be; }

std::string nameOf(const FileEncoding& file, const LegacyEncoding& legacy) {
    std::string name;
    switch (file.encoding) {
        case Encoding::bytes:
            name = "an unknown encoding";
            break;
        case Encoding::ascii:
            name = "ASCII";
            break;
        case Encoding::utf8:
            name = "UTF-8";
            break;
        case Encoding::utf16le:
            name = "UTF-16LE";
            break;
        case Encoding::utf16be:
            name = "UTF-16BE";
            break;
        case Encoding::legacy:
            name = legacy.name;
            break;
    }
    return file.marked ? name + " with a byte-order mark" : name;
}

// Returns undecided while the bytes held so far could still open a mark and more may come. For
// example, one byte 0xEF with atEnd false is undecided, and with atEnd true it is none. Zero bytes
// held are undecided unless at the end.
MarkFound markOf(const char* bytes, std::size_t held, bool atEnd) {
    static constexpr struct {
        std::string_view bytes;
        MarkFound mark;
    } kMarks[] = {{"\xEF\xBB\xBF", MarkFound::utf8}, {"\xFF\xFE", MarkFound::utf16le}, {"\xFE\xFF", MarkFound::utf16be}};
    const std::string_view text(bytes, held);
    bool couldOpenOne = false;
    for (const auto& mark : kMarks) {
        if (text.starts_with(mark.bytes)) return mark.mark;
        if (mark.bytes.starts_with(text)) couldOpenOne = true;
    }
    return couldOpenOne && !atEnd ? MarkFound::undecided : MarkFound::none;
}

std::size_t lengthOf(MarkFound mark) {
    switch (mark) {
        case MarkFound::utf8:
            return 3;
        case MarkFound::utf16le:
        case MarkFound::utf16be:
            return 2;
        default:
            return 0;
    }
}

Encoding encodingOfLegacy(const LegacyEncoding& legacy) {
    switch (legacy.kind) {
        case LegacyEncoding::utf8:
            return Encoding::utf8;
        case LegacyEncoding::utf16le:
            return Encoding::utf16le;
        case LegacyEncoding::utf16be:
            return Encoding::utf16be;
        case LegacyEncoding::legacy:
            return Encoding::legacy;
        case LegacyEncoding::unknown:
            break;
    }
    // Unknown legacy kind leaves the text as plain bytes.
    return Encoding::bytes;
}

std::optional<Encoding> encodingOfUnmarked(const char* bytes, std::size_t length, bool whole,
                                           const LegacyEncoding& legacy) {
    // A NUL rules out ASCII and UTF-8 here, so such text falls back to the legacy encoding.
    const bool hasNul = std::memchr(bytes, 0, length) != nullptr;
    if (!hasNul && isAscii(bytes, length)) {
        // Part of a file that is all ASCII so far settles nothing, because later bytes may not be
        // ASCII.
        if (!whole) return std::nullopt;
        return Encoding::ascii;
    }
    if (!hasNul) {
        const std::size_t valid = validUtf8Prefix(bytes, length);
        // In a partial read, an invalid tail that may be a cut-off multibyte sequence still counts
        // as UTF-8.
        if (valid == length || (!whole && mayBeUtf8Start(bytes + valid, length - valid))) return Encoding::utf8;
    }
    return encodingOfLegacy(legacy);
}

bool looksLikeUnmarkedUtf16(const char* bytes, std::size_t length, bool& bigEndian) {
    std::size_t nulsAt[2] = {0, 0};
    for (std::size_t at = 0; at < length; ++at) {
        if (bytes[at] == '\0') ++nulsAt[at % 2];
    }
    // ASCII in UTF-16LE has its NULs at odd places, in UTF-16BE at even:
    // many of them, nearly all on one side.
    const std::size_t most = std::max(nulsAt[0], nulsAt[1]);
    // Needs at least 2 NULs, one NUL per 8 bytes, and 4 times as many on one side as the other.
    // For "a\0b\0c\0d\0", 4 odd NULs and 0 even give little-endian. bigEndian is written only when
    // true is returned.
    if (most < 2 || 8 * most < length || most < 4 * std::min(nulsAt[0], nulsAt[1])) return false;
    bigEndian = nulsAt[0] > nulsAt[1];
    return true;
}

long long Utf16Reads::operator()(char* into, std::size_t capacity) {
    // Loops because a raw read may decode to nothing yet. After the end, finish flushes the
    // decoder once, and every later call returns 0.
    while (handedOut_ == decoded_.size()) {
        if (ended_) return 0;
        decoded_.clear();
        handedOut_ = 0;
        rawBytes_.resize(kLargestRead);
        const long long got = raw_(rawBytes_.data(), rawBytes_.size());
        if (got < 0) return got;
        const auto count = static_cast<std::size_t>(got);
        if (count == 0) {
            ended_ = true;
            decoded_.resize(kMaxUtf8AtFinish);
            decoded_.resize(decoder_.finish(decoded_.data()));
        } else {
            decoded_.resize(maxUtf8For(count));
            decoded_.resize(decoder_.decode(rawBytes_.data(), count, decoded_.data()));
        }
    }
    const std::size_t count = std::min(capacity, decoded_.size() - handedOut_);
    std::memcpy(into, decoded_.data() + handedOut_, count);
    handedOut_ += count;
    return static_cast<long long>(count);
}

bool Utf16Writes::operator()(const char* bytes, std::size_t length) {
    // The buffer only grows, so it is reused across writes.
    if (encoded.size() < maxUtf16For(length)) encoded.resize(maxUtf16For(length));
    return write(encoded.data(), encodeUtf16(bytes, length, bigEndian, encoded.data()));
}

// Counts lines holding an invalid byte, each once, by skipping past the next newline after a
// fault. For example, "ok\n\xFF\xFF\nx\xFF" gives 2.
std::size_t countInvalidUtf8Lines(const char* text, std::size_t length) {
    std::size_t lines = 0;
    std::size_t at = 0;
    while (at < length) {
        at += validUtf8Prefix(text + at, length - at);
        if (at == length) break;
        ++lines;
        const void* lineFeed = std::memchr(text + at, '\n', length - at);
        if (!lineFeed) break;
        at = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text) + 1;
    }
    return lines;
}
