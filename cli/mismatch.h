#pragma once

// When nothing at all was removed, the likely reason is often one a user
// cannot see: the lists differ in invisible bytes. This looks for a line of
// the original that some removal line would match but for a byte-order mark
// opening it, blanks at its ends or the case of its letters, so the warning
// can name the cause and the option that helps.

#include <string_view>

#include "filter.h"

struct Mismatch {
    bool byteOrderMark = false;  // one line opens with a mark, the other not
    bool blanks = false;         // not looked for under --trim
    bool letterCase = false;     // not looked for under --ignore-case

    bool any() const { return byteOrderMark || blanks || letterCase; }
};

// `sample` is the start of the original as it was read, `whole` when it is
// all of it; the lines it closes are compared with every removal line, as
// `settings` compare them and with the differences above let go. The first
// pair found tells which differences stand between the two lines.
Mismatch findMismatch(std::string_view sample, bool whole, const RemovalSet& removal, const FilterSettings& settings);
