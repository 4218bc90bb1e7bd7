#pragma once

// A window program of ours started as a process of its own, the way a user
// starts it, for the tests of whole programs under Windows (or Wine): finding
// its windows, closing it, waiting for its end. Every wait has a bound.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

inline constexpr DWORD kWaitBound = 30000;  // milliseconds, for every wait on a child

inline constexpr char kMainClass[] = "KorvelSievraMain";
inline constexpr char kMainTitle[] = "KorvelSievraV3";

// Under Wine a path from the build arrives as a Linux path; Wine maps / to Z:.
std::string windowsPath(std::string path);

// A whole file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// A fresh folder under the system's temporary folder, removed with its files.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// A window program started in a given folder, with some variables added to
// its environment; killed if a test leaves it running.
class WindowProgram {
public:
    WindowProgram(const std::string& program, const std::string& folder, const Environment& environment = {});
    ~WindowProgram();
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    const std::string& startError() const { return startError_; }

    // A top-level window of this process of class `className` for which
    // `ready` holds, polled for until the bound passes or the process ends;
    // null then.
    template <typename Ready>
    HWND waitForWindow(const char* className, Ready ready) {
        const ULONGLONG deadline = GetTickCount64() + kWaitBound;
        for (;;) {
            if (HWND window = findWindow(className); window && ready(window)) return window;
            if (GetTickCount64() >= deadline) return nullptr;
            // Waiting on the process doubles as the pause between looks.
            if (WaitForSingleObject(process_, kPollStep) == WAIT_OBJECT_0) return nullptr;
        }
    }
    HWND waitForWindow(const char* className) {
        return waitForWindow(className, [](HWND) { return true; });
    }

    bool ended() const { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

    // The ids of the process's threads now.
    std::vector<DWORD> threads() const;

    // The exit code, once the process ends within the bound.
    bool waitForExit(DWORD& exitCode);

private:
    static constexpr DWORD kPollStep = 25;

    HWND findWindow(const char* className) const;

    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    std::string startError_;
};

bool isVisible(HWND window);

// Waits for the started program's main window to show.
testing::AssertionResult mainWindowShown(WindowProgram& program, HWND& main);

// Closes the main window as its close box does and expects a clean end.
void closeAndExpectExitCode0(WindowProgram& program, HWND main);
