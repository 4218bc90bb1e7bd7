/*
 * Fills the reader's buffer one read at a time and screens each read before it counts as text.
 * read() first drops the lines takeLines handed out and doubles the buffer when one line fills it,
 * then reads into the free tail. noteFreshBytes updates the shared TextTraits; on a NUL only the
 * bytes through the last LF before it are kept. read() keeps reading until the first bytes settle
 * whether a byte-order mark opens the text, then sets lineStart_ past it.
 */
#include "line_reader.h"

#include <algorithm>
#include <cstring>

bool noteFreshBytes(const char* bytes, std::size_t count, TextTraits& traits) {
    const ByteCensus census = takeCensus(bytes, count);
    if (census.hasNul) {
        traits.hasNul = true;
        const char* nul = static_cast<const char*>(std::memchr(bytes, '\0', count));
        traits.nulLine = traits.lineFeeds + static_cast<std::size_t>(std::count(bytes, nul, '\n')) + 1;
        const char* lastLineFeed = nullptr;
        for (const char* at = nul; at > bytes && !lastLineFeed; --at) {
            if (at[-1] == '\n') lastLineFeed = at - 1;
        }
        // Through that LF; 0 when the NUL's line began in an earlier read or at this read's first
        // byte.
        traits.bytesBeforeNulLine = lastLineFeed ? static_cast<std::size_t>(lastLineFeed + 1 - bytes) : 0;
        return false;
    }
    traits.lineFeeds += census.lineFeeds;
    return true;
}

OpeningMark openingMark(const char* text, std::size_t held, bool atEnd) {
    const std::size_t compared = held < kByteOrderMarkLength ? held : kByteOrderMarkLength;
    // Only the bytes held are compared: EF BB alone stays undecided until a third byte arrives or
    // the input ends.
    if (std::memcmp(text, kByteOrderMark, compared) != 0) return OpeningMark::absent;
    if (held >= kByteOrderMarkLength) return OpeningMark::present;
    return atEnd ? OpeningMark::absent : OpeningMark::undecided;
}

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
        const long long got = read_(buffer_.get() + held_, std::min(capacity_ - held_, kLargestRead));
        if (got < 0) return Status::readFailed;
        const auto count = static_cast<std::size_t>(got);
        // A NUL ends the text: what comes before its line is still read.
        const bool text = noteFreshBytes(buffer_.get() + held_, count, traits_);
        held_ += text ? count : traits_.bytesBeforeNulLine;
        atEnd_ = text && got == 0;
        if (atStart_) {
            const OpeningMark mark = openingMark(buffer_.get(), held_, atEnd_ || !text);
            // Loops only while fewer than three held bytes all match the mark; a capacity of at
            // least four leaves room to read again without makeRoom.
            if (mark == OpeningMark::undecided) continue;
            hasMark_ = mark == OpeningMark::present;
            if (hasMark_) lineStart_ = kByteOrderMarkLength;
            atStart_ = false;
        }
        if (!text) return Status::notText;
        return atEnd_ ? Status::end : Status::more;
    }
}
