#include "line_keys.h"

namespace {

constexpr unsigned char kIdeographicSpaceByte = 0xA1;  // A1 A1 in code page 936

bool isBlank(unsigned char byte) { return byte == ' ' || byte == '\t'; }

unsigned char folded(unsigned char byte) { return static_cast<unsigned>(byte - 'A') < 26u ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte; }

// Where the blanks that open [begin, end) stop. Walking from a character
// boundary, character by character, a blank found is a character itself.
std::size_t trimmedStart(const unsigned char* bytes, std::size_t begin, std::size_t end, const MatchRules& rules) {
    while (begin < end) {
        if (isBlank(bytes[begin])) {
            ++begin;
        } else if (rules.ideographicSpaceIsBlank && end - begin >= 2 && bytes[begin] == kIdeographicSpaceByte &&
                   bytes[begin + 1] == kIdeographicSpaceByte) {
            begin += 2;
        } else {
            break;
        }
    }
    return begin;
}

// Where the blanks that close [begin, end) start; `begin` is a boundary.
std::size_t trimmedEnd(const unsigned char* bytes, std::size_t begin, std::size_t end, const MatchRules& rules,
                       const LineScanner& scanner) {
    const auto mayEndInBlank = [&](std::size_t at) {
        return isBlank(bytes[at - 1]) || (rules.ideographicSpaceIsBlank && bytes[at - 1] == kIdeographicSpaceByte);
    };
    if (begin == end || !mayEndInBlank(end)) return end;  // most lines
    if (!scanner.anyLeadByte) {
        while (end > begin && isBlank(bytes[end - 1])) --end;
        return end;
    }
    // A trailing blank may be a character's second byte: one walk over the
    // characters finds where the last one that is not blank ends.
    const LeadByteTable& lead = *scanner.leadBytes;
    std::size_t lastTextEnd = begin;
    for (std::size_t at = begin; at < end;) {
        const bool pair = lead[bytes[at]] && end - at >= 2;
        const bool blank = pair ? rules.ideographicSpaceIsBlank && bytes[at] == kIdeographicSpaceByte &&
                                      bytes[at + 1] == kIdeographicSpaceByte
                                : isBlank(bytes[at]);
        at += pair ? 2 : 1;
        if (!blank) lastTextEnd = at;
    }
    return lastTextEnd;
}

}  // namespace

LineView comparedPart(const LineView& line, bool closed, const MatchRules& rules, const LineScanner& scanner) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.bytes);
    std::size_t end = line.length;
    if (rules.crBelongsToBreak && closed && end > 0 && bytes[end - 1] == '\r' &&
        isCharacterBoundary(bytes, 0, end - 1, scanner)) {
        --end;
    }
    std::size_t begin = 0;
    if (rules.trim) {
        begin = trimmedStart(bytes, 0, end, rules);
        end = trimmedEnd(bytes, begin, end, rules, scanner);
    }
    return {line.bytes + begin, end - begin};
}

void foldLetters(const char* from, std::size_t length, char* to, const LeadByteTable& leadBytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(from);
    auto* out = reinterpret_cast<unsigned char*>(to);
    if (!leadBytes.any()) {
        for (std::size_t at = 0; at < length; ++at) out[at] = folded(in[at]);
        return;
    }
    for (std::size_t at = 0; at < length;) {
        if (leadBytes[in[at]] && length - at >= 2) {
            out[at] = in[at];
            out[at + 1] = in[at + 1];
            at += 2;
        } else {
            out[at] = folded(in[at]);
            ++at;
        }
    }
}

const LineView* LineKeys::of(const LineView* lines, std::size_t count, bool lastLineOpen) {
    if (rules_.exact() || count == 0) return lines;
    keys_.resize(count);
    const char* const first = lines[0].bytes;
    if (rules_.ignoreCase) {
        // The lines and the breaks between them, folded as one: a break
        // stands at a character boundary, so the walk stays in step.
        const std::size_t span = static_cast<std::size_t>(lines[count - 1].bytes + lines[count - 1].length - first);
        if (folded_.size() < span) folded_.resize(span);
        foldLetters(first, span, folded_.data(), *scanner_.leadBytes);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const LineView part = comparedPart(lines[k], !(lastLineOpen && k + 1 == count), rules_, scanner_);
        keys_[k] = rules_.ignoreCase ? LineView{folded_.data() + (part.bytes - first), part.length} : part;
    }
    return keys_.data();
}
