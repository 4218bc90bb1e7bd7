// The keys lines are compared by under --trim (and with --lf's CR and
// --ignore-case beside it), at every place a line can end: before its
// break, as the last line of the text with no break, as the last bytes of
// the buffer that holds it, and as a line of one byte. The buffers are cut
// to the bytes they hold, so a look past a line's end is a fault the
// sanitizers see.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lead_bytes.h"
#include "line_keys.h"
#include "support/split_rules.h"
#include "support/visible_bytes.h"

namespace {

constexpr char kUtf8Space[] = "\xE3\x80\x80";  // the ideographic space in UTF-8
constexpr char kGbkSpace[] = "\xA1\xA1";       // and in code page 936

struct KeyCase {
    const char* name;
    const LeadByteTable* characters;  // the split's lead bytes too
    const char* space;
    std::string line;
    std::string key;  // under --trim with --lf's CR: as a closed line, and as the text's last, open one
    std::string openKey;
};

// The line's key as the first of a batch, followed by another line, and as
// the last, ending the buffer: closed by its break or open at the text's end.
void expectKeys(const KeyCase& c, bool ignoreCase) {
    MatchRules rules;
    rules.crBelongsToBreak = true;
    rules.trim = true;
    rules.ideographicSpace = c.space;
    rules.ignoreCase = ignoreCase;
    const LineScanner scanner(*c.characters, LineBreak::lf);
    const auto folded = [&](std::string key) {
        if (ignoreCase) foldLetters(key.data(), key.size(), key.data(), *c.characters);
        return key;
    };
    for (const bool open : {false, true}) {
        for (const bool last : {false, true}) {
            if (open && !last) continue;  // only the text's last line has no break
            const std::string before = last ? "x\n" : "";
            const std::string after = last ? "" : "z\n";
            const std::string text = before + c.line + (open ? "" : "\n") + after;
            const std::unique_ptr<char[]> buffer(new char[text.size()]);
            std::memcpy(buffer.get(), text.data(), text.size());
            std::vector<LineView> lines;
            if (last) lines.push_back({buffer.get(), 1});
            lines.push_back({buffer.get() + before.size(), c.line.size()});
            if (!last) lines.push_back({buffer.get() + before.size() + c.line.size() + 1, 1});

            LineKeys keys(rules, scanner, scanner);
            const LineView* made = keys.of(lines.data(), lines.size(), open);
            const LineView& key = made[last ? 1 : 0];
            EXPECT_EQ(visibleBytes(folded(open ? c.openKey : c.key)), visibleBytes(std::string(key.bytes, key.length)))
                << (open ? "open, " : "closed, ") << (last ? "last" : "first") << (ignoreCase ? ", --ignore-case" : "");
        }
    }
}

TEST(LineKeys, TrimmedWhereverALineEnds) {
    const LeadByteTable* none = &noLeadBytes();
    const LeadByteTable* gbk = &gbkLeadBytes();
    const LeadByteTable* high = &allHighBytesLead();
    const KeyCase cases[] = {
        {"a blank", none, "", " ", "", ""},
        {"a tab", none, "", "\t", "", ""},
        {"one letter", none, "", "A", "A", "A"},
        {"a CR", none, "", "\r", "", "\r"},
        {"blanks then a CR", none, "", " \t \r", "", "\r"},
        {"a blank closing a word", none, "", "Ab ", "Ab", "Ab"},
        {"blanks at both ends", none, "", " \tAb\t ", "Ab", "Ab"},
        {"a blank before the CR", none, "", "Ab \r", "Ab", "Ab \r"},
        {"a blank inside stays", none, "", "A b", "A b", "A b"},
        {"a UTF-8 ideographic space", none, kUtf8Space, kUtf8Space, "", ""},
        {"a UTF-8 ideographic space closing a word", none, kUtf8Space, "Ab\xE3\x80\x80", "Ab", "Ab"},
        {"blanks and UTF-8 ideographic spaces mixed", none, kUtf8Space, "\xE3\x80\x80 Ab \xE3\x80\x80\t\xE3\x80\x80",
         "Ab", "Ab"},
        {"half a UTF-8 ideographic space is text", none, kUtf8Space, "Ab\x80\x80", "Ab\x80\x80", "Ab\x80\x80"},
        {"a GBK ideographic space", gbk, kGbkSpace, kGbkSpace, "", ""},
        {"a GBK ideographic space closing a word", gbk, kGbkSpace, "Ab\xA1\xA1", "Ab", "Ab"},
        {"a character ending in A1 before one", gbk, kGbkSpace, "\xB0\xA1\xA1\xA1", "\xB0\xA1", "\xB0\xA1"},
        {"a lone A1 at the end is text", gbk, kGbkSpace, "\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {"a blank that is a second byte stays", gbk, kGbkSpace, "A\xB0 ", "A\xB0 ", "A\xB0 "},
        {"a lead byte alone at the end", high, "", "A \x81", "A \x81", "A \x81"},
        {"a blank after a character", high, "", "\x81\x81 ", "\x81\x81", "\x81\x81"},
        {"a blank after a lead byte's second byte", high, "", "\x81  ", "\x81 ", "\x81 "},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + visibleBytes(c.line));
        for (const bool ignoreCase : {false, true}) expectKeys(c, ignoreCase);
    }
}

}  // namespace
