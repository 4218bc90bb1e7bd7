#include "line_reader.h"

#include <cstring>

LineReader::LineReader(ReadSome read, const LineScanner& scanner, std::size_t firstCapacity)
    : read_(read),
      scanner_(scanner),
      // Room for a byte-order mark and a byte more, so the first reads can
      // tell a mark without growing.
      capacity_(firstCapacity < 4 ? 4 : firstCapacity) {
    buffer_ = allocateOwnedBytes(capacity_);
}

void LineReader::makeRoom() {
    // The lines taken are done with: what follows them moves to the front.
    if (taken_ > 0) {
        held_ -= taken_;
        std::memmove(buffer_.get(), buffer_.get() + taken_, held_);
        lineStart_ -= taken_;
        taken_ = 0;
    }
    if (held_ == capacity_) {  // one line fills the whole buffer
        OwnedBytes larger = allocateOwnedBytes(capacity_ * 2);
        std::memcpy(larger.get(), buffer_.get(), held_);
        buffer_ = std::move(larger);
        capacity_ *= 2;
    }
}

LineReader::Status LineReader::read() {
    makeRoom();
    for (;;) {
        const long long got = read_(buffer_.get() + held_, capacity_ - held_);
        if (got < 0) return Status::readFailed;
        const char* const fresh = buffer_.get() + held_;
        const auto count = static_cast<std::size_t>(got);
        if (std::memchr(fresh, '\0', count)) {
            traits_.hasNul = true;
            return Status::notText;
        }
        if (!traits_.hasLf && std::memchr(fresh, '\n', count)) traits_.hasLf = true;
        held_ += count;
        atEnd_ = got == 0;
        if (atStart_) {
            const std::size_t compared = held_ < kByteOrderMarkLength ? held_ : kByteOrderMarkLength;
            const bool couldBeMark = std::memcmp(buffer_.get(), kByteOrderMark, compared) == 0;
            if (couldBeMark && held_ < kByteOrderMarkLength && !atEnd_) continue;
            hasMark_ = couldBeMark && held_ >= kByteOrderMarkLength;
            if (hasMark_) lineStart_ = kByteOrderMarkLength;
            atStart_ = false;
        }
        return atEnd_ ? Status::end : Status::more;
    }
}
