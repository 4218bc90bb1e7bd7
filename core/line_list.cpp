/*
 * Splits a NUL-terminated text into lines at CR LF breaks that fall on character boundaries, and
 * keeps them in one owned copy of the text. Each line is cut in place inside that copy, and line
 * reads the lines by number, counting from 1.
 */
#include "line_list.h"

#include <cstring>

#include "fatal_error.h"
#include "line_scanner.h"
#include "messages.h"

// Numbers count from 1; any number below 1 or above the line count goes to fatalError.
const char* LineList::line(std::int64_t number) const {
    if (number < 1) fatalError(kCodeIndexBelowOne, kMessageIndexBelowOne);
    if (static_cast<std::uint64_t>(number) > lines_.size()) {
        fatalError(kCodeIndexAboveCount, kMessageIndexAboveCount);
    }
    return lines_[static_cast<std::size_t>(number - 1)].bytes;
}

LineList splitLines(const char* text, const LeadByteTable& leadBytes) {
    LineList list;
    const std::size_t length = text ? std::strlen(text) : 0;
    // A null or empty text gives a list with no lines and no storage.
    if (length == 0) return list;

    list.storage_ = allocateOwnedBytes(length + 1);
    char* const copy = list.storage_.get();
    std::memcpy(copy, text, length + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(copy);

    const LineScanner scanner(leadBytes, LineBreak::crLf);
    auto addLine = [copy, &list](std::size_t start, std::size_t end) {
        if (end == start) {
            list.lines_.push_back({nullptr, 0});
        } else {
            // Writing NUL at end makes each line a NUL-terminated string inside the copy; an empty
            // line is stored as a null pointer instead.
            copy[end] = '\0';
            list.lines_.push_back({copy + start, end - start});
        }
    };

    const std::size_t lastStart = forEachClosedLine(bytes, 0, length, scanner, addLine);
    // A break at the very end closes the line before it and opens none.
    if (lastStart < length) addLine(lastStart, length);
    return list;
}
