#pragma once

// The little the command-line tool needs from the operating system, the same
// on Linux and Windows: raw binary reads and writes on file descriptors.
// Not named io.h: on this include path it would hide the Windows C runtime's
// <io.h>, which this file and GoogleTest need.

#include <cstddef>
#include <string>

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// Binary standard streams; a closed pipe reported as a write error instead
// of a signal, so that the program decides what to do about it.
void prepareStandardStreams();

// Opens a file for reading, or returns -1 and leaves the reason in `error`.
int openForReading(const char* path, std::string& error);
void closeFile(int fd);

long long readSome(int fd, char* into, std::size_t capacity);
bool writeAll(int fd, const char* bytes, std::size_t length);

// The length of a regular file; 0 for anything else (a pipe, a terminal).
std::size_t fileLength(int fd);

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
