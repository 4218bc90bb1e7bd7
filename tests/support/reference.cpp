/*
 * Builds slow, plain answers for tests to compare the program against. referenceSplit and
 * referenceRemove redo CR LF splitting and line removal over a LineList, and wholeTextResult
 * gathers what the program's own splitLines and removeLines emit. referenceFilter redoes the
 * fuller filter: each original line is kept or dropped by whether its key is among the removal
 * lists' keys, with options for LF breaks, trim, case, repeats and which side is kept. A lead byte
 * from the table always takes the byte after it, so that byte never counts as a break or a blank.
 */
#include "reference.h"

#include "remove_lines.h"
#include "text.h"

// Lines end only at CR LF, and a lead byte steps over its next byte, so a CR that is a second byte
// breaks nothing. The loop needs two bytes left to test for CR LF, and the last piece is added
// after it. Empty lines come back as nullopt, and text ending in CR LF gets no empty line after
// it: "a\r\n\r\nb" gives "a", nullopt, "b".
std::vector<ReferenceLine> referenceSplit(std::string_view text, const LeadByteTable& leadBytes) {
    std::vector<ReferenceLine> lines;
    const std::size_t n = text.size();
    if (n == 0) return lines;
    auto append = [&](std::size_t from, std::size_t to) {
        if (to == from) {
            lines.push_back(std::nullopt);
        } else {
            lines.push_back(std::string(text.substr(from, to - from)));
        }
    };
    std::size_t p = 0;
    std::size_t s = 0;
    std::size_t r = n;
    while (r >= 2) {
        const auto byte = static_cast<unsigned char>(text[p]);
        if (text[p] == '\r' && text[p + 1] == '\n') {
            append(s, p);
            p += 2;
            s = p;
        } else if (leadBytes[byte]) {
            p += 2;
        } else {
            p += 1;
        }
        r = n - p;
    }
    if (s < n) append(s, n);
    return lines;
}

// Indices run from 1 to count(). Each kept line but the original's last gets CR LF after it. So
// when the last line is removed, the kept text still ends with CR LF.
std::vector<std::string> referenceRemove(const LineList& original, const LineList& removal) {
    std::vector<std::string> pieces;
    const auto n = static_cast<std::int64_t>(original.count());
    for (std::int64_t i = 1; i <= n; ++i) {
        const auto m = static_cast<std::int64_t>(removal.count());
        bool removed = false;
        for (std::int64_t j = 1; j <= m; ++j) {
            if (textEquals(original.line(i), removal.line(j))) {
                removed = true;
                break;
            }
        }
        if (removed) continue;
        if (i == n) {
            const char* line = original.line(i);
            pieces.emplace_back(line ? line : "");
        } else {
            pieces.emplace_back(joinTexts({original.line(i), "\r\n"}).get());
        }
    }
    return pieces;
}

std::vector<ReferenceLine> linesOf(const LineList& list) {
    std::vector<ReferenceLine> lines;
    for (std::int64_t i = 1; i <= static_cast<std::int64_t>(list.count()); ++i) {
        const char* line = list.line(i);
        lines.push_back(line ? ReferenceLine(line) : std::nullopt);
    }
    return lines;
}

// Every piece removeLines hands its callback is appended in order, giving one string.
std::string wholeTextResult(const std::string& original, const std::string& removal, const LeadByteTable& leadBytes) {
    std::string result;
    removeLines(splitLines(original.c_str(), leadBytes), splitLines(removal.c_str(), leadBytes),
                [&](const char* piece, std::size_t length) { result.append(piece, length); });
    return result;
}

namespace {

struct ReferenceTextLine {
    std::string text;
    bool closed;  // a break follows it
};

// The characters of `text`: a lead byte with a byte after it is one
// character of two bytes; every other byte is one of its own.
std::vector<std::string> charactersOf(std::string_view text, const LeadByteTable& leadBytes) {
    std::vector<std::string> characters;
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t width = leadBytes[static_cast<unsigned char>(text[p])] && p + 1 < text.size() ? 2 : 1;
        characters.emplace_back(text.substr(p, width));
        p += width;
    }
    return characters;
}

// With lf, a line ends at LF and keeps any CR before it in its text; otherwise it ends only at CR
// LF. An unclosed last piece is added only when it is not empty, so text ending in a break yields
// no empty line.
std::vector<ReferenceTextLine> referenceLines(std::string_view text, const ReferenceOptions& options) {
    std::vector<ReferenceTextLine> lines;
    std::string current;
    for (std::size_t p = 0; p < text.size();) {
        const bool crLf = text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n';
        if (options.lf ? text[p] == '\n' : crLf) {
            lines.push_back({current, true});
            current.clear();
            p += options.lf ? 1 : 2;
            continue;
        }
        const std::size_t width =
            (*options.leadBytes)[static_cast<unsigned char>(text[p])] && p + 1 < text.size() ? 2 : 1;
        current.append(text.substr(p, width));
        p += width;
    }
    if (!current.empty()) lines.push_back({current, false});
    return lines;
}

std::string referenceKey(const ReferenceTextLine& line, const ReferenceOptions& options) {
    std::vector<std::string> characters = charactersOf(line.text, *options.leadBytes);
    // Under lf, the CR before a closed line's LF is left out of the key, so "a\r\n" and "a\n"
    // compare equal. The ideographic space is blank only when the options give its bytes.
    if (options.lf && line.closed && !characters.empty() && characters.back() == "\r") characters.pop_back();
    if (options.trim) {
        const auto blank = [&](const std::string& c) {
            return c == " " || c == "\t" || (!options.ideographicSpace.empty() && c == options.ideographicSpace);
        };
        while (!characters.empty() && blank(characters.back())) characters.pop_back();
        while (!characters.empty() && blank(characters.front())) characters.erase(characters.begin());
    }
    std::string key;
    for (std::string c : characters) {
        // Only one-byte characters are made small, so the second byte of a two-byte character
        // stays as it is even when it falls in A to Z.
        if (options.ignoreCase && c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z') c[0] = static_cast<char>(c[0] - 'A' + 'a');
        key += c;
    }
    return key;
}

std::string_view withoutByteOrderMark(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

}  // namespace

std::string referenceFilter(const std::string& original, const std::vector<std::string>& removals,
                            const ReferenceOptions& options) {
    std::vector<std::string> removalKeys;
    for (const std::string& removal : removals) {
        for (const ReferenceTextLine& line : referenceLines(withoutByteOrderMark(removal), options)) {
            removalKeys.push_back(referenceKey(line, options));
        }
    }
    const std::string_view text = withoutByteOrderMark(original);
    // The original's byte-order mark, if any, goes first in the output.
    std::string result = original.substr(0, original.size() - text.size());
    const std::vector<ReferenceTextLine> lines = referenceLines(text, options);
    std::vector<std::string> keptKeys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string key = referenceKey(lines[i], options);
        bool listed = false;
        for (const std::string& removalKey : removalKeys) listed = listed || removalKey == key;
        // With common, only listed lines stay; without it, only unlisted ones.
        if (listed != options.common) continue;
        if (options.unique) {
            bool repeated = false;
            for (const std::string& keptKey : keptKeys) repeated = repeated || keptKey == key;
            if (repeated) continue;
            keptKeys.push_back(key);
        }
        result += lines[i].text;
        // Under lf, a kept closed line gets its LF back, with its CR still in its text. Otherwise
        // every kept line but the original's last gets CR LF.
        if (options.lf) {
            if (lines[i].closed) result += "\n";
        } else if (i + 1 < lines.size()) {
            result += "\r\n";
        }
    }
    return result;
}

