/*
 * Starts a program with chosen standard input, output and error, then collects what it writes on
 * background threads. The constructor, holding a process-wide lock, builds pipes (or, on POSIX, a
 * pseudo-terminal for standard error), starts the child on them and closes the child's ends here.
 * It then launches one drain thread per read stream and, for fixed input, one writer thread. Text
 * gathers in out_ and err_ under mutex_, and changed_ wakes waiters. wait bounds the child's life,
 * kills it on timeout, then closes input and joins every thread before copying results; the
 * destructor does that cleanup when wait was never called.
 */
#include "support/child_process.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Selectors drain uses to pick which of our handles to read; their values match the standard
// output and error descriptor numbers.
constexpr int kOut = 1;
constexpr int kErr = 2;

// Children are started one at a time so no child inherits the pipe ends
// meant for another, which would keep those pipes from ever closing.
std::mutex startMutex;

#ifdef _WIN32

using Handle = HANDLE;
const Handle kNoHandle = nullptr;

// Resets the handle to kNoHandle, so a second close of the same field is a no-op; drain,
// closeInput and the destructor may each reach one.
void closeHandle(Handle& handle) {
    if (handle != kNoHandle) CloseHandle(handle);
    handle = kNoHandle;
}

// ReadFile fails once every write end of the pipe is closed; the -1 returned here, like a 0-byte
// read, ends drain's loop.
long long readHandle(Handle handle, char* into, std::size_t capacity) {
    DWORD got = 0;
    if (!ReadFile(handle, into, static_cast<DWORD>(capacity), &got, nullptr)) return -1;
    return got;
}

// WriteFile may write fewer bytes than asked, so the loop resumes from where it stopped until all
// are written.
bool writeHandle(Handle handle, const char* bytes, std::size_t length) {
    while (length > 0) {
        DWORD wrote = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(length), &wrote, nullptr)) return false;
        bytes += wrote;
        length -= wrote;
    }
    return true;
}

std::string lastError(const char* what) { return std::string(what) + " failed, error " + std::to_string(GetLastError()); }

// Both ends of a pipe; `childEnd` names the one the child inherits.
bool makePipe(Handle& readEnd, Handle& writeEnd, bool childReads) {
    // Both ends start inheritable; the end this process keeps then loses inheritance, so the child
    // inherits only its own end. With childReads the child gets the read end (its standard input)
    // and the write end stays here.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    SetHandleInformation(childReads ? writeEnd : readEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// One argument as the C runtime's command-line parser reads it back.
std::string quoteArgument(const std::string& argument) {
    // A non-empty argument with no space, tab, newline, vertical tab or quote passes as is; an
    // empty one must be quoted so it survives as an argument at all.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    // Backslashes are literal except before a quote: a run before a quote is doubled plus one so
    // the quote is escaped, and a run at the end is doubled so the closing quote is not. Example:
    // a\"b becomes "a\\\"b".
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            quoted.append(backslashes * 2, '\\');
            break;
        }
        if (argument[i] == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted += argument[i];
    }
    return quoted + "\"";
}

#else

using Handle = int;
const Handle kNoHandle = -1;

void closeHandle(Handle& handle) {
    if (handle != kNoHandle) close(handle);
    handle = kNoHandle;
}

// Retries reads cut short by a signal; returns 0 at end of file and -1 with errno set on any other
// error.
long long readHandle(Handle handle, char* into, std::size_t capacity) {
    for (;;) {
        const ssize_t got = read(handle, into, capacity);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Loops over partial writes and retries EINTR; with SIGPIPE ignored, a reader that has gone away
// shows up as a -1 here, not a signal.
bool writeHandle(Handle handle, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t wrote = write(handle, bytes, length);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string lastError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool makePipe(Handle& readEnd, Handle& writeEnd, bool) {
    int ends[2];
    // Both ends are close-on-exec so none leaks through exec; the child's ends reach it only
    // through dup2 onto 0, 1 and 2, and the duplicates do not keep that flag, so the inheritance
    // flag Windows needs has no use here.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
}

// A pseudo-terminal: `ours` its master side, `childEnd` the terminal itself.
// Output post-processing is off so "\n" is not sent on as "\r\n". Neither
// side becomes anyone's controlling terminal. Once every copy of `childEnd`
// is closed, Linux fails reads of `ours` with EIO: the end of its output.
bool makeTerminal(Handle& ours, Handle& childEnd) {
    ours = posix_openpt(O_RDWR | O_NOCTTY);
    if (ours == kNoHandle) return false;
    const char* name = nullptr;
    // grantpt and unlockpt must succeed before ptsname gives a terminal that can be opened; the
    // master is close-on-exec like the pipe ends.
    bool made = fcntl(ours, F_SETFD, FD_CLOEXEC) == 0 && grantpt(ours) == 0 && unlockpt(ours) == 0 &&
                (name = ptsname(ours)) != nullptr;
    if (made) {
        childEnd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        made = childEnd != kNoHandle && tcgetattr(childEnd, &settings) == 0;
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        made = made && tcsetattr(childEnd, TCSANOW, &settings) == 0;
    }
    if (!made) {
        // errno is saved across the closes so the caller's lastError reports the call that failed.
        const int error = errno;
        closeHandle(ours);
        closeHandle(childEnd);
        errno = error;
    }
    return made;
}

#endif

}  // namespace

// OS-specific state: the process to wait on and this process's ends of the child's streams.
// inputOwnedByWriter marks input as belonging to the writer thread, which closes it itself, so no
// other path may close it.
struct ChildProcess::Platform {
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    pid_t pid = -1;
#endif
    Handle input = kNoHandle;  // our end of the child's standard input
    Handle out = kNoHandle;
    Handle err = kNoHandle;
    bool inputOwnedByWriter = false;
};

ChildProcess::ChildProcess(const std::string& program, const ChildOptions& options)
    : platform_(std::make_unique<Platform>()) {
#ifndef _WIN32
    // A child that stops reading must show up as a failed write here, not kill the test.
    static const bool pipeSignalIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
    (void)pipeSignalIgnored;
#endif
    Platform& p = *platform_;
    // The ends the child inherits; every path closes them in this process, because a copy left
    // open here would keep the child's streams from reaching end of file.
    Handle childIn = kNoHandle, childOut = kNoHandle, childErr = kNoHandle;
    auto closeChildEnds = [&] {
        closeHandle(childIn);
        closeHandle(childOut);
        closeHandle(childErr);
    };

#ifdef _WIN32
    if (options.errorToTerminal) {
        startError_ = "standard error on a terminal: POSIX only";
        return;
    }
#endif
    // Held for the whole start, from the first pipe until the child ends are closed.
    std::lock_guard<std::mutex> lock(startMutex);
#ifdef _WIN32
    bool piped = makePipe(p.err, childErr, false);
#else
    // Standard error is made first and names its own failure at once; later failures set
    // startError_ themselves or fall back to the generic message below.
    bool piped = options.errorToTerminal ? makeTerminal(p.err, childErr) : makePipe(p.err, childErr, false);
    if (!piped) startError_ = lastError(options.errorToTerminal ? "making a pseudo-terminal" : "making a pipe");
#endif
    // With closed input no pipe is made and childIn stays kNoHandle, which the child turns into a
    // closed descriptor 0 (POSIX) or INVALID_HANDLE_VALUE (Windows).
    if (options.inputKind != StandardInput::closed) piped = piped && makePipe(childIn, p.input, true);
    switch (options.output) {
        case StandardOutput::capture:
            piped = piped && makePipe(p.out, childOut, false);
            break;
        case StandardOutput::closedPipe: {
            Handle readEnd = kNoHandle;
            // The read end is closed at once, so every write the child makes to standard output
            // fails.
            piped = piped && makePipe(readEnd, childOut, false);
            closeHandle(readEnd);
            break;
        }
        case StandardOutput::file:
#ifdef _WIN32
        {
            SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            // OPEN_EXISTING: the file must already exist and is neither created nor truncated; the
            // handle is inheritable so the child can receive it.
            childOut = CreateFileA(options.outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (childOut == INVALID_HANDLE_VALUE) childOut = kNoHandle;
        }
#else
            // No O_CREAT or O_TRUNC: as on Windows the file must exist and keeps its contents.
            childOut = open(options.outputFile.c_str(), O_WRONLY | O_CLOEXEC);
#endif
            if (childOut == kNoHandle) {
                startError_ = lastError(("opening " + options.outputFile).c_str());
                piped = false;
            }
            break;
        case StandardOutput::errorTerminal:
#ifdef _WIN32
            startError_ = "standard output on a terminal: POSIX only";
            piped = false;
#else
            if (!options.errorToTerminal) {
                startError_ = "standard output on standard error's terminal needs errorToTerminal";
                piped = false;
            } else {
                // A close-on-exec duplicate of the terminal's child end, so standard output and
                // error share one terminal; skipped when the terminal was not made.
                childOut = piped ? fcntl(childErr, F_DUPFD_CLOEXEC, 0) : kNoHandle;
                piped = childOut != kNoHandle;
            }
#endif
            break;
    }
    // Any failure so far returns with startError_ set and no threads, so wait reports only the
    // error.
    if (!piped) {
        if (startError_.empty()) startError_ = lastError("making a pipe");
        closeChildEnds();
        return;
    }

#ifdef _WIN32
    std::string commandLine = quoteArgument(program);
    for (const std::string& argument : options.arguments) {
        commandLine += ' ';
        commandLine += quoteArgument(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Not NULL for no input: Wine then hands the child its own Unix stdin.
    startup.hStdInput = childIn == kNoHandle ? INVALID_HANDLE_VALUE : childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    PROCESS_INFORMATION started{};
    bool created;
    // The command line goes from UTF-8 to UTF-16 while the program path is converted from the ANSI
    // code page. The buffer of size + 1 wide characters is enough, since each input byte yields at
    // most one UTF-16 unit, and the -1 length makes the count include the terminating nul.
    if (options.utf8Arguments) {
        const auto wide = [](const std::string& text, UINT codePage) {
            std::wstring converted(text.size() + 1, L'\0');
            converted.resize(static_cast<std::size_t>(MultiByteToWideChar(
                codePage, 0, text.c_str(), -1, converted.data(), static_cast<int>(converted.size()))));
            return converted;
        };
        std::wstring wideCommandLine = wide(commandLine, CP_UTF8);
        STARTUPINFOW wideStartup{};
        wideStartup.cb = sizeof wideStartup;
        wideStartup.dwFlags = startup.dwFlags;
        wideStartup.hStdInput = startup.hStdInput;
        wideStartup.hStdOutput = startup.hStdOutput;
        wideStartup.hStdError = startup.hStdError;
        created = CreateProcessW(wide(program, CP_ACP).c_str(), wideCommandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &wideStartup, &started) != 0;
    } else {
        created = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &started) != 0;
    }
    if (!created) {
        startError_ = lastError(("starting " + program).c_str());
    } else {
        // Only the process handle is kept, for waits, kill and the exit code.
        CloseHandle(started.hThread);
        p.process = started.hProcess;
    }
#else
    // The pointers refer to program and options strings, which stay alive until execv in the
    // child.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child reports a failed exec through this pipe; it closes unused on success.
    Handle reportRead = kNoHandle, reportWrite = kNoHandle;
    // The write end is close-on-exec: a successful exec closes it unused, so the parent's read
    // returns 0; a failed one sends errno through it.
    if (!makePipe(reportRead, reportWrite, false)) {
        startError_ = lastError("making a pipe");
        closeChildEnds();
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        // An ignored signal stays ignored across exec, so the child gets the default action back.
        sigaction(SIGPIPE, &defaultAction, nullptr);
        // A descriptor 0 that is already closed (EBADF) counts as ready.
        const bool inputReady = childIn == kNoHandle ? close(0) == 0 || errno == EBADF : dup2(childIn, 0) >= 0;
        if (inputReady && dup2(childOut, 1) >= 0 && dup2(childErr, 2) >= 0) execv(argv[0], argv.data());
        const int error = errno;
        (void)!write(reportWrite, &error, sizeof error);
        _exit(127);
    }
    // The parent's copy of the write end must close first, or the read below would never see end
    // of file after a successful exec.
    closeHandle(reportWrite);
    if (pid < 0) {
        startError_ = lastError("fork");
    } else {
        int error = 0;
        // A full errno means exec failed: the child is reaped so it does not linger, and no pid is
        // kept.
        if (readHandle(reportRead, reinterpret_cast<char*>(&error), sizeof error) == sizeof error) {
            waitpid(pid, nullptr, 0);
            startError_ = "exec " + program + ": " + std::strerror(error);
        } else {
            p.pid = pid;
        }
    }
    closeHandle(reportRead);
#endif
    closeChildEnds();
    // On failure our ends close too, since no thread will read or feed them.
    if (!startError_.empty()) {
        closeHandle(p.input);
        closeHandle(p.out);
        closeHandle(p.err);
        return;
    }

    // Standard output is drained only when captured; standard error always has a read end here,
    // pipe or terminal.
    if (p.out != kNoHandle) threads_.emplace_back([this] { drain(out_, kOut); });
    threads_.emplace_back([this] { drain(err_, kErr); });
    // The writer thread takes its own copy of the input, writes it all, then closes the pipe so
    // the child sees end of input; empty input closes at once.
    if (options.inputKind == StandardInput::bytes) {
        p.inputOwnedByWriter = true;
        threads_.emplace_back([this, input = options.input] {
            writeHandle(platform_->input, input.data(), input.size());
            closeHandle(platform_->input);
        });
    }
}

// Kills and reaps a child never waited for, so the drain threads see end of file and the join
// below returns.
ChildProcess::~ChildProcess() {
    if (startError_.empty() && !waited_) {
        kill();
        waitForExit(std::chrono::milliseconds(10000));
    }
    if (!platform_->inputOwnedByWriter) closeHandle(platform_->input);
    joinThreads();
#ifdef _WIN32
    closeHandle(platform_->process);
#endif
}

// Reads until end of file or error, appending each chunk under mutex_ and waking waiters, then
// closes its own handle.
void ChildProcess::drain(std::string& into, int which) {
    Handle& handle = which == kOut ? platform_->out : platform_->err;
    char buffer[65536];
    for (;;) {
        const long long got = readHandle(handle, buffer, sizeof buffer);
        if (got <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        into.append(buffer, static_cast<std::size_t>(got));
        changed_.notify_all();
    }
    closeHandle(handle);
}

bool ChildProcess::writeInput(std::string_view bytes) {
    // Refused when the writer thread owns input or input is already closed or was never a pipe.
    if (platform_->inputOwnedByWriter || platform_->input == kNoHandle) return false;
    return writeHandle(platform_->input, bytes.data(), bytes.size());
}

void ChildProcess::closeInput() {
    if (!platform_->inputOwnedByWriter) closeHandle(platform_->input);
}

bool ChildProcess::waitForOutput(const std::function<bool(const std::string&)>& ready,
                                 std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // ready is checked at once and after each wake, with mutex_ held, so it must not call
    // outputSoFar or errorSoFar, which lock the same mutex.
    return changed_.wait_for(lock, timeout, [&] { return ready(out_); });
}

std::string ChildProcess::outputSoFar() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

bool ChildProcess::waitForError(const std::function<bool(const std::string&)>& ready,
                                std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ready(err_); });
}

std::string ChildProcess::errorSoFar() {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
#ifdef _WIN32
    if (WaitForSingleObject(platform_->process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(platform_->process, &code);
    exitCode_ = static_cast<int>(code);
    return true;
#else
    // No portable way to wait for a pid with a time limit: poll it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG returns at once; the loop polls every 2 ms until the pid is reaped or the
        // deadline passes, recording the exit status or terminating signal.
        const pid_t done = waitpid(platform_->pid, &status, WNOHANG);
        if (done == platform_->pid) {
            if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
            return true;
        }
        // EINTR retries; any other error, such as a pid already reaped, reports not exited.
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
#endif
}

void ChildProcess::kill() {
#ifdef _WIN32
    // The process ends with exit code 255.
    TerminateProcess(platform_->process, 255);
#else
    ::kill(platform_->pid, SIGKILL);
#endif
}

void ChildProcess::joinThreads() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

// Only the first call waits; later calls return the stored results. On timeout the child is killed
// and exitCode is -1, while on POSIX signal still reports SIGKILL from the reaping.
ChildResult ChildProcess::wait(std::chrono::milliseconds timeout) {
    ChildResult result;
    result.startError = startError_;
    if (!startError_.empty()) return result;
    if (!waited_) {
        finished_ = waitForExit(timeout);
        if (!finished_) {
            kill();
            waitForExit(std::chrono::milliseconds(10000));
            exitCode_ = -1;
        }
        waited_ = true;
        // Input closes and threads join only after the child is gone, so out_ and err_ hold
        // everything it wrote.
        closeInput();
        joinThreads();
    }
    result.finished = finished_;
    result.exitCode = exitCode_;
    result.signal = signal_;
    std::lock_guard<std::mutex> lock(mutex_);
    result.out = out_;
    result.err = err_;
    return result;
}

// One-shot form: the ChildProcess is destroyed after its results are copied out.
ChildResult runChild(const std::string& program, const ChildOptions& options, std::chrono::milliseconds timeout) {
    ChildProcess child(program, options);
    return child.wait(timeout);
}
