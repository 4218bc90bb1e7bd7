/*
 * Builds the fatal error text into a fixed caller buffer through an appender that cuts each piece
 * to the room left.
 */
#include "fatal_error_box.h"

#include <charconv>
#include <cstring>

#include "ui/program_texts.h"

namespace {

class BoundedText {
public:
    BoundedText(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {
        if (capacity_ > 0) out_[0] = '\0';
    }
    void append(const char* text, std::size_t length) {
        if (capacity_ == 0) return;
        // Room excludes the terminator; used_ stays at most capacity_ - 1, so this never wraps:
        // capacity 8, used 5 gives room 2.
        const std::size_t room = capacity_ - 1 - used_;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(out_ + used_, text, taken);
        used_ += taken;
        out_[used_] = '\0';
    }
    void append(const char* text) { append(text, std::strlen(text)); }

private:
    char* out_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace

void composeFatalErrorText(int code, const char* message, char* out, std::size_t capacity) {
    BoundedText text(out, capacity);
    text.append(kFatalErrorHeading);
    text.append("\r\n\r\n");
    if (code != 0) {
        char digits[16];
        // Sixteen bytes fit any 32-bit int (at most 11 characters), so to_chars succeeds and ptr
        // marks the end.
        const char* end = std::to_chars(digits, digits + sizeof digits, code).ptr;
        text.append(kFatalErrorCodeLabel);
        text.append(digits, static_cast<std::size_t>(end - digits));
        text.append("\r\n\r\n");
    }
    if (message && *message) {
        text.append(kFatalErrorMessageLabel);
        text.append(message);
        text.append("\r\n");
    }
}

