#pragma once

// What of a line is compared. By default a line is compared byte for byte;
// the options that let lines from different sources match narrow or fold
// what is compared, its key, never what is written: a kept line goes out as
// it stood.
//
//   --lf           "a" CR LF and "a" LF both have the key "a": a CR just
//                  before the LF belongs to the break. The last line, with
//                  no LF after it, keeps its CR.
//   --trim         " a\t" has the key "a"; the ideographic space U+3000 is
//                  a blank too, in its bytes in the text's encoding (A1 A1
//                  in GBK, E3 80 80 in UTF-8).
//   --ignore-case  "A@B.example" has the key "a@b.example"; in a two-byte
//                  character neither byte is folded, though a second byte
//                  may fall in A to Z.
//
// A blank or a letter that is the second byte of a two-byte character is
// part of that character, never stripped or folded. Characters are told by
// the character scanner's lead bytes, which may differ from the split's: text
// read in its own encoding splits at every LF, since no valid second byte is
// CR or LF, yet a Shift_JIS second byte may well be a letter. A CR before the
// break goes with it as the split sees it.

#include <cstddef>
#include <string_view>
#include <vector>

#include "line_list.h"
#include "line_scanner.h"
#include "memory.h"

struct MatchRules {
    bool crBelongsToBreak = false;
    bool trim = false;
    std::string_view ideographicSpace;  // with trim: its bytes, none when the text has no such character
    bool ignoreCase = false;

    bool exact() const { return !crBelongsToBreak && !trim && !ignoreCase; }
};

// The part of `line` that is compared, before folding: less the CR of its
// break when `closed` (a break follows it) and crBelongsToBreak, less the
// blanks at either end when trimming. `line` starts at a character boundary.
// `split` cut the line; `characters` tells its characters apart.
LineView comparedPart(const LineView& line, bool closed, const MatchRules& rules, const LineScanner& split,
                      const LineScanner& characters);

// Copies `length` bytes from `from` to `to` (`to` may be `from`), with the
// capitals A to Z that stand as characters of their own made small. `from`
// is at a character boundary.
void foldLetters(const char* from, std::size_t length, char* to, const LeadByteTable& leadBytes);

// The keys of batches of lines.
class LineKeys {
public:
    LineKeys(const MatchRules& rules, const LineScanner& split, const LineScanner& characters)
        : rules_(rules), split_(split), characters_(characters) {}

    // The keys of `count` lines that lie one after another in one buffer,
    // each followed by its break but for the last when `lastLineOpen`. With
    // exact rules, the lines themselves; else keys that last until the next
    // call.
    const LineView* of(const LineView* lines, std::size_t count, bool lastLineOpen);

private:
    MatchRules rules_;
    LineScanner split_;
    LineScanner characters_;
    std::vector<LineView, CoreAllocator<LineView>> keys_;
    std::vector<char, CoreAllocator<char>> folded_;  // the batch's bytes, folded
};
