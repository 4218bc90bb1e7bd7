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
#include <shellapi.h>
#else
#include <csignal>
#include <iconv.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The same words on every system; theirs differ.
constexpr char kIsADirectory[] = "it is a directory";

#ifdef _WIN32
// _read and _write take counts as unsigned int.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;
constexpr char kPathSeparators[] = "/\\:";

std::wstring wideOf(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string narrowOf(const wchar_t* wide, UINT codePage) {
    // UTF-8 has a form for everything and takes no default character.
    const char* const unshown = codePage == CP_UTF8 ? nullptr : "?";
    const int length = WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, unshown, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide, -1, narrow.data(), length, unshown, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

std::string windowsErrorText(DWORD code) {
    char text[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}
#else
constexpr char kPathSeparators[] = "/";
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

std::vector<std::string> commandLineArguments(int argc, char** argv) {
#ifdef _WIN32
    static_cast<void>(argc);
    static_cast<void>(argv);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int k = 0; wide && k < count; ++k) arguments.push_back(narrowOf(wide[k], CP_UTF8));
    if (wide) LocalFree(wide);
    return arguments;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

std::string pathForMessages(const std::string& path) {
#ifdef _WIN32
    const UINT console = GetConsoleOutputCP();
    return narrowOf(wideOf(path).c_str(), console != 0 ? console : GetACP());
#else
    return path;
#endif
}

int openForReading(const char* path, std::string& error) {
#ifdef _WIN32
    const std::wstring widePath = wideOf(path);
    // The C runtime refuses a folder with "Permission denied", which misleads.
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = kIsADirectory;
        return -1;
    }
    const int fd = _wopen(widePath.c_str(), _O_RDONLY | _O_BINARY);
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
        error = kIsADirectory;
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
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t from = filePosition(fd);
    return from < size ? static_cast<std::size_t>(size - from) : 0;
}

MappedFile::MappedFile(int fd, std::size_t length) {
    if (length == 0) return;
    // From where the descriptor stands: standard input may be a file that
    // something read a part of before.
    const std::uint64_t from = filePosition(fd);
    const std::uint64_t end = from + length;
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::uint64_t viewStart = from - from % system.dwAllocationGranularity;
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
    if (!mapping) return;
    // The view keeps the mapping alive.
    void* view = MapViewOfFile(mapping, FILE_MAP_COPY, static_cast<DWORD>(viewStart >> 32),
                               static_cast<DWORD>(viewStart), static_cast<SIZE_T>(end - viewStart));
    CloseHandle(mapping);
    if (!view) return;
#else
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t viewStart = from - from % page;
    void* view = mmap(nullptr, end - viewStart, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, static_cast<off_t>(viewStart));
    if (view == MAP_FAILED) return;
#endif
    view_ = static_cast<char*>(view);
    viewLength_ = static_cast<std::size_t>(end - viewStart);
    bytes_ = view_ + (from - viewStart);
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
    if (!view_) return;
#ifdef _WIN32
    UnmapViewOfFile(view_);
#else
    munmap(view_, viewLength_);
#endif
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : view_(std::exchange(other.view_, nullptr)),
      viewLength_(std::exchange(other.viewLength_, 0)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      length_(std::exchange(other.length_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        MappedFile gone(std::move(*this));
        view_ = std::exchange(other.view_, nullptr);
        viewLength_ = std::exchange(other.viewLength_, 0);
        bytes_ = std::exchange(other.bytes_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

std::uint64_t filePosition(int fd) {
#ifdef _WIN32
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
#else
    const off_t at = lseek(fd, 0, SEEK_CUR);
#endif
    return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

FileIdentity identityOf(int fd) {
    FileIdentity identity;
#ifdef _WIN32
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION information;
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file, &information)) {
        return identity;
    }
    identity.regularFile = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    identity.device = information.dwVolumeSerialNumber;
    identity.node = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
#else
    struct stat status;
    if (fstat(fd, &status) != 0) return identity;
    identity.regularFile = S_ISREG(status.st_mode);
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.node = static_cast<std::uint64_t>(status.st_ino);
#endif
    return identity;
}

#ifndef _WIN32
namespace {

// The temporary output file's name, for a signal that ends the program
// before it is committed: kept where the handler can read it safely.
char interruptedTemporary[4096];

void removeTemporaryAndDie(int signal) {
    if (interruptedTemporary[0] != '\0') unlink(interruptedTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void removeTemporaryOnSignals(const std::string& name) {
    if (name.size() >= sizeof interruptedTemporary) return;
    std::memcpy(interruptedTemporary, name.c_str(), name.size() + 1);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, removeTemporaryAndDie);
}

}  // namespace
#endif

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::open(const std::string& path, std::string& error) {
    path_ = path;
    // In the target's folder, so that the rename stays on one file system.
    const std::size_t slash = path.find_last_of(kPathSeparators);
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
#ifdef _WIN32
    wchar_t temporary[MAX_PATH];
    if (GetTempFileNameW(wideOf(folder).c_str(), L"svr", 0, temporary) == 0) {
        error = windowsErrorText(GetLastError());
        return false;
    }
    temporaryWide_ = temporary;
    fd_ = _wopen(temporary, _O_WRONLY | _O_BINARY | _O_TRUNC);
#else
    std::string name = (slash == std::string::npos ? std::string() : folder) + ".sievra-XXXXXX";
    fd_ = mkstemp(name.data());
    if (fd_ >= 0) {
        temporary_ = name;
        removeTemporaryOnSignals(name);
    }
#endif
    if (fd_ < 0) {
        error = lastErrorText();
        discard();
        return false;
    }
#ifndef _WIN32
    // The target's permissions when it is there, else what a new file gets.
    struct stat target;
    mode_t mode;
    if (stat(path.c_str(), &target) == 0) {
        mode = target.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
#endif
    return true;
}

bool ReplacementFile::commit(std::string& error) {
#ifdef _WIN32
    const bool closed = _close(fd_) == 0;
    fd_ = -1;
    if (!closed || !MoveFileExW(temporaryWide_.c_str(), wideOf(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = closed ? windowsErrorText(GetLastError()) : lastErrorText();
        discard();
        return false;
    }
    temporaryWide_.clear();
#else
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed || rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = lastErrorText();
        discard();
        return false;
    }
    temporary_.clear();
    interruptedTemporary[0] = '\0';
#endif
    return true;
}

void ReplacementFile::discard() {
    if (fd_ >= 0) closeFile(fd_);
    fd_ = -1;
#ifdef _WIN32
    if (!temporaryWide_.empty()) DeleteFileW(temporaryWide_.c_str());
    temporaryWide_.clear();
#else
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    interruptedTemporary[0] = '\0';
#endif
}

std::string lastErrorText() { return std::strerror(errno); }

bool lastWriteFoundPipeClosed() {
#ifdef _WIN32
    // The C runtime files ERROR_NO_DATA, a write to a pipe closed at its
    // other end, under EINVAL; a broken pipe under EPIPE.
    // Under Wine a pipe whose reader went away answers ERROR_PIPE_NOT_CONNECTED.
    return errno == EPIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE ||
           _doserrno == ERROR_PIPE_NOT_CONNECTED;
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
