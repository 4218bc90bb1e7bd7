#include "filter_run.h"

#include <algorithm>
#include <cstring>

namespace {

// The ideographic space is a blank only where it is one character: in
// code page 936's text.
bool splitsAsCodePage936(const LeadByteTable& leadBytes) {
    LeadByteTable gbk;
    return leadBytesOfCodePage(936, gbk) && gbk.isLead == leadBytes.isLead;
}

// The original's reads: its head again, then the rest.
struct HeadThenRest {
    const std::string& head;
    ReadSome rest;
    std::size_t handedOut = 0;

    long long operator()(char* into, std::size_t capacity) {
        if (handedOut == head.size()) return rest(into, capacity);
        const std::size_t count = std::min(capacity, head.size() - handedOut);
        std::memcpy(into, head.data() + handedOut, count);
        handedOut += count;
        return static_cast<long long>(count);
    }
};

// The original's reads as the filter takes them: its working form, kept
// for a second look at its start, and, while it has been ASCII alone, looked
// at for the first read that is not, which settles its encoding.
struct OriginalReads {
    ReadSome read;
    std::string& sample;
    std::optional<FileEncoding>& encoding;
    FunctionRef<void(Encoding)> settle;
    const LegacyEncoding& legacy;

    long long operator()(char* into, std::size_t capacity) {
        const long long got = read(into, capacity);
        if (got <= 0) return got;
        const auto count = static_cast<std::size_t>(got);
        if (sample.size() < kSampleBytes) sample.append(into, std::min(count, kSampleBytes - sample.size()));
        if (!encoding) {
            if (const std::optional<Encoding> found = encodingOfUnmarked(into, count, false, legacy)) {
                encoding = FileEncoding{*found, false};
                settle(*found);
            }
        }
        return got;
    }
};

}  // namespace

OriginalHead readHead(ReadSome read, const RunOptions& options, std::size_t size) {
    const bool fill = !options.raw && isUtf16(encodingOfLegacy(options.legacy));
    OriginalHead head;
    head.bytes.resize(size);
    std::size_t held = 0;
    do {
        const long long got = read(head.bytes.data() + held, size - held);
        if (got < 0) {
            head.readFailed = true;
            break;
        }
        held += static_cast<std::size_t>(got);
        head.atEnd = got == 0;
    } while (!head.atEnd && (markOf(head.bytes.data(), held, false) == MarkFound::undecided || (fill && held < size)));
    head.bytes.resize(held);
    return head;
}

std::optional<FileEncoding> encodingOfOriginal(const OriginalHead& head, const RunOptions& options) {
    if (options.raw) return FileEncoding{Encoding::bytes, false};
    const MarkFound mark = markOf(head.bytes.data(), head.bytes.size(), true);
    if (mark == MarkFound::utf16le) return FileEncoding{Encoding::utf16le, true};
    if (mark == MarkFound::utf16be) return FileEncoding{Encoding::utf16be, true};
    if (mark == MarkFound::utf8) return FileEncoding{Encoding::utf8, true};
    const std::optional<Encoding> encoding =
        encodingOfUnmarked(head.bytes.data(), head.bytes.size(), head.atEnd, options.legacy);
    if (!encoding) return std::nullopt;
    return FileEncoding{*encoding, false};
}

Comparing::Comparing(const RunOptions& options, TextForm form) {
    settings.leadBytes = &options.leadBytes;
    settings.lineBreak = options.lineBreak;
    settings.threads = options.threads;
    settings.trim = options.trim;
    settings.leastRemovalBytesPerThread = options.leastRemovalBytesPerThread;
    settings.ignoreCase = options.ignoreCase;
    settings.keepListed = options.common;
    if (options.raw) {
        characters = options.leadBytes;
        if (splitsAsCodePage936(options.leadBytes)) ideographicSpace = "\xA1\xA1";
    } else {
        // Text in its own encoding splits at every LF: no valid second
        // byte of a character is CR or LF.
        settings.leadBytes = &noLeadBytes();
        if (form == TextForm::legacy) {
            leadBytesOfEncoding(options.legacy, characters);
            ideographicSpace = ideographicSpaceBytes(options.legacy);
        } else if (form == TextForm::utf8) {
            ideographicSpace = "\xE3\x80\x80";
        }
        settings.countInvalidUtf8 = form == TextForm::utf8;
    }
    settings.characterLeadBytes = &characters;
    settings.ideographicSpace = ideographicSpace;
}

FilterRun::FilterRun(const RunOptions& options, RemovalLists& lists, std::optional<FileEncoding> original)
    : options_(options),
      lists_(lists),
      original_(original),
      form_(original ? formOf(original->encoding) : formOfLists(lists)),
      comparing_(options, form_),
      removal_(lists, form_, options.legacy, comparing_.settings),
      decider_{&removal_.index(), &comparing_.settings} {
    if (options.unique) decider_.distinct = &distinct_.emplace();
}

void FilterRun::settle(Encoding encoding) {
    const TextForm settled = formOf(encoding);
    if (settled == form_) return;
    // The lines decided so far are ASCII: alike in every form. The lists
    // are indexed again in the original's, beside the first index, which
    // lines in flight may still be using.
    settledComparing_.emplace(options_, settled);
    settledRemoval_.emplace(lists_, settled, options_.legacy, settledComparing_->settings, false);
    // The keys kept so far are ASCII, alike in the settled form too.
    decider_ = {&settledRemoval_->index(), &settledComparing_->settings, decider_.distinct};
}

FilterReport FilterRun::filter(const OriginalHead& head, ReadSome rest, WriteAll write, std::size_t chunkSize) {
    HeadThenRest rawReads{head.bytes, rest};
    const bool utf16 = original_ && isUtf16(original_->encoding);
    const bool bigEndian = original_ && original_->encoding == Encoding::utf16be;
    Utf16Reads decodedReads(rawReads, bigEndian);
    const auto settle = [this](Encoding encoding) { this->settle(encoding); };
    OriginalReads reads{utf16 ? ReadSome(decodedReads) : ReadSome(rawReads), sample_, original_, settle, options_.legacy};
    // A UTF-16 original's kept lines go out as UTF-16 again.
    Utf16Writes encodedWrites{write, bigEndian};
    return filterOriginal(reads, decider_, utf16 ? WriteAll(encodedWrites) : write, chunkSize);
}
