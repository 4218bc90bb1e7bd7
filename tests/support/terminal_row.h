#pragma once

// One row of a terminal as a line redrawn in place meets it: each byte
// overwrites the cell under the cursor and moves it on, a CR sends the
// cursor back to the row's start. What a test checks is what a user would
// see, not the bytes that got it there.

#include <string>

struct TerminalRow {
    std::string cells;
    std::size_t cursor = 0;
    bool otherControlBytes = false;  // an LF or an escape: the row model no longer holds

    void show(const std::string& bytes) {
        for (const char byte : bytes) {
            if (byte == '\r') {
                cursor = 0;
                continue;
            }
            if (static_cast<unsigned char>(byte) < 0x20) otherControlBytes = true;
            if (cursor == cells.size()) {
                cells += byte;
            } else {
                cells[cursor] = byte;
            }
            ++cursor;
        }
    }

    // What the row reads, without the blanks that close it.
    std::string text() const {
        const std::size_t end = cells.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : cells.substr(0, end + 1);
    }
};
