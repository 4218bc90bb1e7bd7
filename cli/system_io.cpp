#include "system_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <iconv.h>
#include <pthread.h>
#include <sys/mman.h>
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

MappedFile::MappedFile(int fd, std::size_t length) {
    if (length == 0) return;
#ifdef _WIN32
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
    if (!mapping) return;
    // The view keeps the mapping alive.
    void* view = MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, length);
    CloseHandle(mapping);
    if (!view) return;
#else
    void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return;
#endif
    bytes_ = static_cast<char*>(view);
    length_ = length;
}

#ifndef _WIN32
namespace {

// The mapped files whose failures end the program with a message; filled
// before any of them is read, so the handler reads it while nothing changes it.
struct WatchedMapping {
    const char* begin;
    const char* end;
    std::string message;
};
std::vector<WatchedMapping> watchedMappings;

void endOnUnreadableMapping(int signal, siginfo_t* info, void*) {
    const auto* address = static_cast<const char*>(info->si_addr);
    for (const WatchedMapping& mapping : watchedMappings) {
        if (address < mapping.begin || address >= mapping.end) continue;
        // Only what is safe in a signal handler: write and _exit.
        const ssize_t ignored = write(2, mapping.message.data(), mapping.message.size());
        static_cast<void>(ignored);
        _exit(1);
    }
    // A fault elsewhere is a fault of the program's own: die of it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace
#endif

void MappedFile::endWithMessageIfUnreadable(const std::string& message) const {
#ifdef _WIN32
    // Windows refuses to shorten a file while a view of it is mapped.
    static_cast<void>(message);
#else
    if (!bytes_) return;
    watchedMappings.push_back({bytes_, bytes_ + length_, message + "\n"});
    struct sigaction action {};
    action.sa_sigaction = endOnUnreadableMapping;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
#endif
}

MappedFile::~MappedFile() {
    if (!bytes_) return;
#ifdef _WIN32
    UnmapViewOfFile(bytes_);
#else
    munmap(bytes_, length_);
#endif
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), length_(std::exchange(other.length_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        MappedFile gone(std::move(*this));
        bytes_ = std::exchange(other.bytes_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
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
