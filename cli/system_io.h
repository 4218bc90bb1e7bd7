#pragma once

// The little the command-line tool needs from the operating system, the same
// on Linux and Windows: raw binary reads and writes on file descriptors.
// Not named io.h: on this include path it would hide the Windows C runtime's
// <io.h>, which this file and GoogleTest need.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// Binary standard streams; a closed pipe reported as a write error instead
// of a signal, so that the program decides what to do about it.
void prepareStandardStreams();

// The program's arguments. On Windows they are taken as the system holds
// them, in UTF-16, and handed out as UTF-8, so that any file name works;
// the functions here that take a path take it so. Elsewhere, argv itself.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// A path as messages show it: on Windows in the console's code page, a
// character it cannot show as '?'.
std::string pathForMessages(const std::string& path);

// Opens a file for reading, or returns -1 and leaves the reason in `error`.
int openForReading(const char* path, std::string& error);
void closeFile(int fd);

long long readSome(int fd, char* into, std::size_t capacity);
bool writeAll(int fd, const char* bytes, std::size_t length);

// The bytes of a regular file from where the descriptor stands to its end;
// 0 for anything else (a pipe, a terminal).
std::size_t fileLength(int fd);

// A regular file's bytes mapped into memory, read as they are needed instead
// of copied up front. The mapping is private: writing to the bytes changes
// nothing on disk. Unmapped when the holder goes.
class MappedFile {
public:
    MappedFile() = default;
    // Maps `length` bytes of `fd` from where it stands (fileLength's
    // answer); holds nothing when the system cannot map them (the file is
    // then read instead).
    MappedFile(int fd, std::size_t length);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    char* bytes() const { return bytes_; }
    std::size_t length() const { return length_; }

    // Should reading the bytes fail later, as when the file shrinks or its
    // disk fails (on POSIX systems a signal that would end the program
    // without a word), the program ends with status 1 and `message` on
    // standard error instead. Called before the bytes are first read.
    void endWithMessageIfUnreadable(const std::string& message) const;

private:
    char* view_ = nullptr;  // from a page boundary at or before bytes_
    std::size_t viewLength_ = 0;
    char* bytes_ = nullptr;
    std::size_t length_ = 0;
};

// Where a descriptor stands in its file; 0 when it cannot tell (a pipe).
std::uint64_t filePosition(int fd);

// Which file a descriptor has open, to tell whether two are the same.
struct FileIdentity {
    bool regularFile = false;  // false too when nothing is known
    std::uint64_t device = 0;
    std::uint64_t node = 0;

    bool sameRegularFile(const FileIdentity& other) const {
        return regularFile && other.regularFile && device == other.device && node == other.node;
    }
};
FileIdentity identityOf(int fd);

// An output file written whole or not at all: the bytes go to a temporary
// file in the same folder, renamed over the file once all went well; until
// then the file stays as it was, and a discarded one leaves no trace.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();  // discards what was not committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the temporary file for `path`; false, with the reason in `error`,
    // when it cannot.
    bool open(const std::string& path, std::string& error);
    int fd() const { return fd_; }
    // Puts the temporary file in the place of `path`, with the permissions
    // `path` had; false, with the reason, when that fails (it is then discarded).
    bool commit(std::string& error);
    // Closes and removes the temporary file.
    void discard();

private:
    std::string path_;
    int fd_ = -1;
#ifdef _WIN32
    std::wstring temporaryWide_;
#else
    std::string temporary_;
#endif
};

// The text of the last failed call's error number.
std::string lastErrorText();

// Whether the last failed write failed because nobody reads the pipe any more.
bool lastWriteFoundPipeClosed();

// Ends the program as other filters end when the reader of their output
// goes away: at once, without a word. On POSIX systems by SIGPIPE, which a
// shell reports as status 141; on Windows, which has no such signal, with
// that status.
[[noreturn]] void endAsOnClosedPipe();

// The error text of the program itself, converted for the terminal where the
// terminal is not GBK.
std::string messageForTerminal(const char* gbkMessage);
