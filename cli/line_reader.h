#pragma once

// Reads a text in chunks into a buffer of its own and hands out its lines: the
// removal list and the original are read the same way. A line cut by the end
// of a read waits in the buffer for the rest; the buffer grows when one line
// fills it. A UTF-8 byte-order mark opening the text is set apart, not part of
// the first line. A NUL byte anywhere stops the reading: UTF-16 and binary
// files are not text.

#include <cstddef>
#include <span>

#include "function_ref.h"
#include "line_list.h"
#include "line_scanner.h"
#include "memory.h"

// Reads up to `capacity` bytes into `into`: the count read, 0 at the end of
// the input, -1 on a read error.
using ReadSome = FunctionRef<long long(char* into, std::size_t capacity)>;

// The first buffer for a text of unknown length: one read's worth.
inline constexpr std::size_t kFirstReadSize = std::size_t{1} << 16;

// The most one read takes, however large the buffer: the fresh bytes are
// then still in the cache when they are looked over.
inline constexpr std::size_t kLargestRead = std::size_t{1} << 18;

inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
inline constexpr std::size_t kByteOrderMarkLength = 3;

// What a text held: enough to warn about files whose line endings are not
// the ones chosen, or differ from the other file's.
struct TextTraits {
    bool hasNul = false;
    std::size_t nulLine = 0;     // the line, from 1, that holds the first NUL
    std::size_t bytesBeforeNulLine = 0;  // of the read that held it: its bytes before that line
    std::size_t lineBreaks = 0;  // breaks in the chosen style, counted by whoever splits the text
    std::size_t lineFeeds = 0;   // bounds the lines: one more than this at most

    bool hasLf() const { return lineFeeds > 0; }
    bool hasLineBreak() const { return lineBreaks > 0; }
};

// Notes in `traits` what `count` freshly read bytes show; false when they
// hold a NUL, which ends the reading: the bytes are not text, but those
// before the NUL's line may still count as the text's. Every reader of a
// text takes its reads through here.
bool noteFreshBytes(const char* bytes, std::size_t count, TextTraits& traits);

// Whether a text whose first `held` bytes are `text` opens with a byte-order
// mark: `undecided` while they could still be a mark's start and more may come.
enum class OpeningMark { undecided, present, absent };
OpeningMark openingMark(const char* text, std::size_t held, bool atEnd);

class LineReader {
public:
    enum class Status { more, end, readFailed, notText };

    // `firstCapacity` is the first buffer's size, which grows only when one
    // line fills it; a text of known length fits in it whole. One read takes
    // at most what is free in it, and never more than kLargestRead.
    LineReader(ReadSome read, const LineScanner& scanner, std::size_t firstCapacity);

    // Reads once more, after the lines not yet taken. The first call reads on
    // until a byte-order mark can be told from the first line's bytes. On
    // notText the read's bytes before the NUL's line are held, and the lines
    // they close can still be taken.
    Status read();

    // Calls onLine(LineView) for every line not yet taken that a break has
    // closed, and once read() has met the end, for the text's last line; the
    // views last until the next read(). Lines are taken once each. Returns
    // whether the last line handed out has no break after it: the text's
    // last, when it does not end in a break.
    template <typename OnLine>
    bool takeLines(OnLine onLine);

    // The bytes in the buffer: after reads with no lines taken in between,
    // all of the text read so far (its byte-order mark included).
    std::span<const char> held() const { return {buffer_.get(), held_}; }

    // Where in held() the first line not yet taken starts: past the mark, if any.
    std::size_t nextLineStart() const { return lineStart_; }

    bool hasByteOrderMark() const { return hasMark_; }
    const TextTraits& traits() const { return traits_; }

    // Hands over the buffer, which holds the bytes of the lines taken since
    // the last read(); the reader reads no more.
    OwnedBytes takeBuffer() { return std::move(buffer_); }

private:
    // Drops the lines taken and grows the buffer when a line fills it.
    void makeRoom();

    ReadSome read_;
    LineScanner scanner_;
    OwnedBytes buffer_;
    std::size_t capacity_;
    std::size_t held_ = 0;       // bytes in the buffer
    std::size_t lineStart_ = 0;  // where the first line not yet taken starts
    std::size_t taken_ = 0;      // the bytes before it that the next read drops
    bool atStart_ = true;        // nothing read yet that tells whether a mark opens the text
    bool atEnd_ = false;
    bool hasMark_ = false;
    TextTraits traits_;
};

template <typename OnLine>
bool LineReader::takeLines(OnLine onLine) {
    char* const text = buffer_.get();
    lineStart_ = forEachClosedLine(
        reinterpret_cast<const unsigned char*>(text), lineStart_, held_, scanner_,
        [text, onLine](std::size_t start, std::size_t end) { onLine(LineView{text + start, end - start}); });
    const bool lastLineOpen = atEnd_ && lineStart_ < held_;
    if (lastLineOpen) {
        onLine(LineView{text + lineStart_, held_ - lineStart_});
        lineStart_ = held_;
    }
    taken_ = lineStart_;
    return lastLineOpen;
}
