// The program's start-up, loop and ends, run with handlers of the tests' own:
// what the created event should do comes from the environment (see
// probe_protocol.h).

#include <windows.h>

#include <cstring>

#include "fatal_error.h"
#include "probe_protocol.h"
#include "program.h"

namespace {

// Manual-reset event, created unsignalled in "thread" mode; onLoopRunning signals it once the
// message loop runs, and the background thread waits on it, so its fatal error comes only after
// the window is shown.
HANDLE g_windowShown = nullptr;
bool g_failOnUserInterfaceThread = false;

void writeCurrentFolder(const char* path) {
    char folder[MAX_PATH + 1] = {};
    // The folder is written without a terminating NUL, into a file made anew on each start.
    const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, folder, length, &written, nullptr);
    CloseHandle(file);
}

DWORD WINAPI failFromBackgroundThread(void*) {
    // No timeout: if the timer never fires, this thread waits for the whole life of the process.
    WaitForSingleObject(g_windowShown, INFINITE);
    fatalError(kProbeThreadErrorCode, kProbeThreadErrorMessage);
}

// A thread timer first fires from the message loop, so the window is shown by then.
void CALLBACK onLoopRunning(HWND, UINT, UINT_PTR timer, DWORD) {
    // Killed first, since a zero-period timer would otherwise fire again on each pass of the loop.
    KillTimer(nullptr, timer);
    // Code 0 and an empty message, so the box shows only its heading.
    if (g_failOnUserInterfaceThread) fatalError(0, "");
    SetEvent(g_windowShown);
}

void onWindowCreated() {
    char value[MAX_PATH + 1] = {};
    // Zero means unset, and a result as large as the buffer means the path did not fit; both skip
    // the report.
    const DWORD folderFile = GetEnvironmentVariableA(kProbeFolderFileVariable, value, sizeof value);
    if (folderFile > 0 && folderFile < sizeof value) writeCurrentFolder(value);

    char fatal[16] = {};
    const DWORD fatalLength = GetEnvironmentVariableA(kProbeFatalVariable, fatal, sizeof fatal);
    // An unset value, or one of 16 or more characters, asks for no failure.
    if (fatalLength == 0 || fatalLength >= sizeof fatal) return;
    if (std::strcmp(fatal, "thread") == 0) {
        g_windowShown = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, failFromBackgroundThread, nullptr, 0, nullptr);
        if (thread) CloseHandle(thread);
        // With no window, SetTimer picks the timer's id itself, and onLoopRunning receives it to
        // kill it.
        SetTimer(nullptr, 0, 0, onLoopRunning);
    } else if (std::strcmp(fatal, "ui") == 0) {
        g_failOnUserInterfaceThread = true;
        SetTimer(nullptr, 0, 0, onLoopRunning);
    }
}

void onStartClicked() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableA(kProbeClickFileVariable, path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

LRESULT CALLBACK refuseEveryWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Returning FALSE from WM_NCCREATE makes each window of this class fail to be created.
    if (message == WM_NCCREATE) return FALSE;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Takes the labels' class name first, so making a label fails.
void breakLabels() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = refuseEveryWindow;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KorvelSievraLabel";
    RegisterClassExA(&windowClass);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // With a null buffer the call returns the needed size, so any set value, even an empty one,
    // breaks labels.
    if (GetEnvironmentVariableA(kProbeBreakLabelsVariable, nullptr, 0) > 0) breakLabels();
    const int exitCode = programMain(WindowHandlers{onWindowCreated, onStartClicked});
    cleanUpOnce();
    return exitCode;
}
