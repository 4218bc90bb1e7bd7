/*
 * Helpers for tests that start a program as a separate Windows process: Wine path conversion,
 * whole-file reads, throwaway temporary folders and WindowProgram. A WindowProgram launches the
 * program in a folder with extra environment variables, finds its top-level windows by class
 * through EnumWindows, and kills it on destruction if it is still running. mainWindowShown and
 * closeAndExpectExitCode0 wrap the start and the close as gtest checks, each wait bounded by
 * kWaitBound.
 */
#include "support/window_program.h"

#include <tlhelp32.h>

#include "support/window_input.h"

std::string windowsPath(std::string path) {
    // Only a path starting with '/' changes: "/tmp/a" becomes "Z:\tmp\a".
    if (!path.empty() && path[0] == '/') {
        for (char& c : path) c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
    return path;
}

std::string readFile(const std::string& path) {
    std::string bytes;
    // Write sharing lets a file that another process still holds open for writing be read.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

TempFolder::TempFolder() {
    static int made = 0;
    char base[MAX_PATH + 1] = {};
    GetTempPathA(sizeof base, base);
    // The process id keeps parallel test processes apart, and the counter keeps each folder within
    // one process distinct.
    path_ = std::string(base) + "korvel-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
    CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Only files are deleted, so the folder can be removed once it is empty.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((path_ + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
}

WindowProgram::WindowProgram(const std::string& program, const std::string& folder, const Environment& environment) {
    // Set in this process so that the child, started with a null environment, inherits them; they
    // are removed again after the start.
    for (const auto& [name, value] : environment) SetEnvironmentVariableA(name.c_str(), value.c_str());
    std::string commandLine = "\"" + program + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                       &startup, &started)) {
        CloseHandle(started.hThread);
        process_ = started.hProcess;
        id_ = started.dwProcessId;
    } else {
        // On failure process_ stays null, which the destructor checks.
        startError_ = "starting " + program + " failed, error " + std::to_string(GetLastError());
    }
    for (const auto& [name, value] : environment) SetEnvironmentVariableA(name.c_str(), nullptr);
}

WindowProgram::~WindowProgram() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
        // A child that is still running is killed with code 255 and waited for before its handle
        // is closed.
        TerminateProcess(process_, 255);
        WaitForSingleObject(process_, kWaitBound);
    }
    CloseHandle(process_);
}

std::vector<DWORD> WindowProgram::threads() const {
    std::vector<DWORD> ids;
    // The snapshot holds the threads of every process, and only this process's threads are kept.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == id_) ids.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return ids;
}

bool WindowProgram::waitForExit(DWORD& exitCode) {
    if (WaitForSingleObject(process_, kWaitBound) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(process_, &exitCode) != FALSE;
}

namespace {

struct Search {
    DWORD processId;
    const char* className;
    HWND found;
};

BOOL CALLBACK visit(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId || classOf(window) != search.className) return TRUE;
    search.found = window;
    // Returning FALSE ends EnumWindows at the first top-level window of the process with that
    // class.
    return FALSE;
}

}  // namespace

HWND WindowProgram::findWindow(const char* className) const {
    Search search{id_, className, nullptr};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool isVisible(HWND window) { return IsWindowVisible(window) != FALSE; }

testing::AssertionResult mainWindowShown(WindowProgram& program, HWND& main) {
    if (!program.startError().empty()) return testing::AssertionFailure() << program.startError();
    main = program.waitForWindow(kMainClass, isVisible);
    if (main) return testing::AssertionSuccess();
    // The message also says whether the process had ended by then.
    return testing::AssertionFailure() << "no visible main window within " << kWaitBound
                                       << " ms; ended: " << program.ended();
}

void closeAndExpectExitCode0(WindowProgram& program, HWND main) {
    // WM_SYSCOMMAND with SC_CLOSE is the message the close box sends.
    ASSERT_TRUE(PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0));
    DWORD exitCode = 0;
    ASSERT_TRUE(program.waitForExit(exitCode)) << "still running " << kWaitBound << " ms after the close";
    EXPECT_EQ(0u, exitCode);
}
