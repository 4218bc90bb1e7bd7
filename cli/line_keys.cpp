#include "line_keys.h"

#include <cstdint>
#include <cstring>

namespace {

bool isBlank(unsigned char byte) { return byte == ' ' || byte == '\t'; }

unsigned char folded(unsigned char byte) {
    return static_cast<unsigned>(byte - 'A') < 26u ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = kOnes * 0x80;

std::uint64_t loadWord(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void storeWord(unsigned char* bytes, std::uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// The capitals A to Z among eight bytes, as the top bit of each: a byte's
// top bit is set in `atLeastA` when its low seven bits are 'A' or more, in
// `pastZ` when they pass 'Z', neither sum carrying into the next byte; bytes
// from 0x80 up are no letters.
std::uint64_t capitalsIn(std::uint64_t word) {
    const std::uint64_t lowSeven = word & ~kHighBits;
    const std::uint64_t atLeastA = lowSeven + kOnes * (0x80 - 'A');
    const std::uint64_t pastZ = lowSeven + kOnes * (0x80 - 'Z' - 1);
    return atLeastA & ~pastZ & ~word & kHighBits;
}

// 0x80 >> 2 is the 0x20 between the cases.
std::uint64_t foldedWord(std::uint64_t word) { return word | (capitalsIn(word) >> 2); }

// Folds the character at `at` into `out`; returns where the next one starts.
std::size_t foldCharacter(const unsigned char* in, std::size_t at, std::size_t length, unsigned char* out,
                          const LeadByteTable& leadBytes) {
    if (leadBytes[in[at]] && length - at >= 2) {
        out[at] = in[at];
        out[at + 1] = in[at + 1];
        return at + 2;
    }
    out[at] = folded(in[at]);
    return at + 1;
}

bool opensWith(const unsigned char* bytes, std::size_t begin, std::size_t end, std::string_view what) {
    return !what.empty() && end - begin >= what.size() && std::memcmp(bytes + begin, what.data(), what.size()) == 0;
}

// Where the blanks that open [begin, end) stop. Walking from a character
// boundary, character by character, a blank found is a character itself.
std::size_t trimmedStart(const unsigned char* bytes, std::size_t begin, std::size_t end, const MatchRules& rules) {
    while (begin < end) {
        if (isBlank(bytes[begin])) {
            ++begin;
        } else if (opensWith(bytes, begin, end, rules.ideographicSpace)) {
            begin += rules.ideographicSpace.size();
        } else {
            break;
        }
    }
    return begin;
}

// Where the blanks that close [begin, end) start; `begin` is a boundary.
std::size_t trimmedEnd(const unsigned char* bytes, std::size_t begin, std::size_t end, const MatchRules& rules,
                       const LineScanner& characters) {
    const std::string_view space = rules.ideographicSpace;
    const auto mayEndInBlank = [&](std::size_t at) {
        return isBlank(bytes[at - 1]) || (!space.empty() && bytes[at - 1] == static_cast<unsigned char>(space.back()));
    };
    if (begin == end || !mayEndInBlank(end)) return end;  // most lines
    if (!characters.anyLeadByte) {
        // Without lead bytes a character's bytes never stand for another
        // one's tail: UTF-8's lead bytes are never continuation bytes.
        for (;;) {
            if (end > begin && isBlank(bytes[end - 1])) {
                --end;
            } else if (!space.empty() && end - begin >= space.size() &&
                       std::memcmp(bytes + end - space.size(), space.data(), space.size()) == 0) {
                end -= space.size();
            } else {
                return end;
            }
        }
    }
    // A trailing blank may be a character's second byte: one walk over the
    // characters finds where the last one that is not blank ends.
    const LeadByteTable& lead = *characters.leadBytes;
    std::size_t lastTextEnd = begin;
    for (std::size_t at = begin; at < end;) {
        const bool pair = lead[bytes[at]] && end - at >= 2;
        const bool blank = pair ? space.size() == 2 && opensWith(bytes, at, end, space)
                                : isBlank(bytes[at]) || (space.size() == 1 && bytes[at] == static_cast<unsigned char>(space[0]));
        at += pair ? 2 : 1;
        if (!blank) lastTextEnd = at;
    }
    return lastTextEnd;
}

}  // namespace

LineView comparedPart(const LineView& line, bool closed, const MatchRules& rules, const LineScanner& split,
                      const LineScanner& characters) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.bytes);
    std::size_t end = line.length;
    if (rules.crBelongsToBreak && closed && end > 0 && bytes[end - 1] == '\r' &&
        isCharacterBoundary(bytes, 0, end - 1, split)) {
        --end;
    }
    std::size_t begin = 0;
    if (rules.trim) {
        begin = trimmedStart(bytes, 0, end, rules);
        end = trimmedEnd(bytes, begin, end, rules, characters);
    }
    return {line.bytes + begin, end - begin};
}

void foldLetters(const char* from, std::size_t length, char* to, const LeadByteTable& leadBytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(from);
    auto* out = reinterpret_cast<unsigned char*>(to);
    const bool anyLead = leadBytes.any();
    std::size_t at = 0;  // a character boundary
    while (length - at >= 8) {
        const std::uint64_t word = loadWord(in + at);
        // Without a high byte, eight characters of one byte each: lead
        // bytes are high bytes.
        if (!anyLead || (word & kHighBits) == 0) {
            storeWord(out + at, foldedWord(word));
            at += 8;
        } else {
            // Character by character through this word; the last may reach
            // one byte into the next.
            for (const std::size_t wordEnd = at + 8; at < wordEnd;) at = foldCharacter(in, at, length, out, leadBytes);
        }
    }
    while (at < length) at = foldCharacter(in, at, length, out, leadBytes);
}

const LineView* LineKeys::of(const LineView* lines, std::size_t count, bool lastLineOpen) {
    if (rules_.exact() || count == 0) return lines;
    keys_.resize(count);
    if (!rules_.trim && !rules_.ignoreCase && !split_.anyLeadByte) {
        // The usual default: only a CR before the LF is let go, and with no
        // lead bytes a CR is always a character of its own.
        for (std::size_t k = 0; k < count; ++k) {
            const LineView& line = lines[k];
            const bool dropsCr = line.length > 0 && line.bytes[line.length - 1] == '\r';
            keys_[k] = {line.bytes, line.length - (dropsCr ? 1 : 0)};
        }
        if (lastLineOpen) keys_[count - 1] = lines[count - 1];  // no break after it: its CR is text
        return keys_.data();
    }
    const char* const first = lines[0].bytes;
    if (rules_.ignoreCase) {
        // The lines and the breaks between them, folded as one: a break
        // stands at a character boundary, so the walk stays in step.
        const std::size_t span = static_cast<std::size_t>(lines[count - 1].bytes + lines[count - 1].length - first);
        if (folded_.size() < span) folded_.resize(span);
        foldLetters(first, span, folded_.data(), *characters_.leadBytes);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const LineView part = comparedPart(lines[k], !(lastLineOpen && k + 1 == count), rules_, split_, characters_);
        keys_[k] = rules_.ignoreCase ? LineView{folded_.data() + (part.bytes - first), part.length} : part;
    }
    return keys_.data();
}
