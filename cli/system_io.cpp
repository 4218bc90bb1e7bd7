#include "system_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <iconv.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// _read and _write take counts as unsigned int.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;
#endif

}  // namespace

void prepareStandardStreams() {
#ifdef _WIN32
    _setmode(kStandardInput, _O_BINARY);
    _setmode(kStandardOutput, _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
    // A closed standard descriptor would go to the next file opened, and '-'
    // or the output would silently use that file. Park /dev/null there, open
    // the wrong way round, so using it fails as the closed one would.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == kStandardInput ? O_WRONLY : O_RDONLY);
    }
#endif
}

int openForReading(const char* path, std::string& error) {
#ifdef _WIN32
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
#else
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0) {
        error = lastErrorText();
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        closeFile(fd);
        error = std::strerror(EISDIR);
        return -1;
    }
    return fd;
}

void closeFile(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}

long long readSome(int fd, char* into, std::size_t capacity) {
    for (;;) {
#ifdef _WIN32
        const int got = _read(fd, into, static_cast<unsigned>(capacity < kLargestTransfer ? capacity : kLargestTransfer));
#else
        const ssize_t got = read(fd, into, capacity);
#endif
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
#ifdef _WIN32
        const int wrote = _write(fd, bytes, static_cast<unsigned>(length < kLargestTransfer ? length : kLargestTransfer));
#else
        const ssize_t wrote = write(fd, bytes, length);
#endif
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
    return true;
}

std::size_t fileLength(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return 0;
    return static_cast<std::size_t>(status.st_size);
}

std::string lastErrorText() { return std::strerror(errno); }

bool lastWriteFoundPipeClosed() {
#ifdef _WIN32
    // The C runtime files ERROR_NO_DATA, a write to a pipe closed at its
    // other end, under EINVAL; a broken pipe under EPIPE.
    return errno == EPIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE;
#else
    return errno == EPIPE;
#endif
}

void endAsOnClosedPipe() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
    std::raise(SIGPIPE);
#endif
    std::_Exit(128 + 13);  // the status a shell shows for SIGPIPE
}

std::string messageForTerminal(const char* gbkMessage) {
#ifdef _WIN32
    return gbkMessage;  // the console shows the ANSI code page
#else
    std::string converted(std::strlen(gbkMessage) * 3 + 1, '\0');
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return gbkMessage;
    char* in = const_cast<char*>(gbkMessage);
    std::size_t inLeft = std::strlen(gbkMessage);
    char* out = converted.data();
    std::size_t outLeft = converted.size();
    const bool ok = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!ok) return gbkMessage;
    converted.resize(converted.size() - outLeft);
    return converted;
#endif
}
