#include "program.h"

#include <ole2.h>

#include <atomic>

#include "active_code_page.h"
#include "fatal_error.h"
#include "program_folder.h"
#include "ui/program_texts.h"
#include "ui/run_control.h"
#include "ui/site_link.h"

namespace {

constexpr char kEndRequestClassName[] = "KorvelSievraEndRequest";
// Sent by another thread after a fatal error: the user-interface thread ends
// the process inside its handling, so the sender never goes on.
constexpr UINT kEndRequest = WM_APP + 1;

// Process-wide state of the life cycle. Whether handlers may run is the
// event gate's (ui/event_gate.h).
struct ProgramState {
    DWORD userInterfaceThread = 0;
    bool loopEntered = false;
    std::atomic<bool> ending{false};  // read by a thread that asks to end
    bool oleInitialised = false;
    HWND endRequestWindow = nullptr;
};

ProgramState g_program;

void onMainWindowDestroyed() {
    if (g_program.loopEntered) PostQuitMessage(0);
}

LRESULT CALLBACK endRequestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kEndRequest) {
        if (g_program.ending.load()) return 0;  // already on its way out: the sender ends itself
        cleanUpOnce();
        ExitProcess(static_cast<UINT>(wParam));
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A hidden, message-only window of the user-interface thread, there to take
// the end request of another thread.
HWND createEndRequestWindow() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = endRequestProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kEndRequestClassName;
    RegisterClassExA(&windowClass);
    return CreateWindowExA(0, kEndRequestClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

void enterProgramFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    path[programFolderLength(path, activeCodePageLeadBytes())] = '\0';
    SetCurrentDirectoryA(path);
}

int runMessageLoop() {
    g_program.loopEntered = true;
    if (!mainWindow()) return 0;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (handleWindowKey(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

int programMain(const WindowHandlers& handlers) {
    g_program.userInterfaceThread = GetCurrentThreadId();
    // The process heap serves every allocation (see process_heap.cpp).
    g_program.oleInitialised = OleInitialize(nullptr) == S_OK;
    enterProgramFolder();
    g_program.endRequestWindow = createEndRequestWindow();
    if (!loadMainWindow(handlers, onMainWindowDestroyed)) fatalError(0, kMessageLoadFailed);
    return runMessageLoop();
}

void cleanUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    g_program.ending = true;
    releaseThreadLibrary();
    destroySiteLinkCursor();
    if (g_program.oleInitialised) {
        g_program.oleInitialised = false;
        OleUninitialize();
    }
}

void endAfterFatalError() {
    constexpr UINT kFatalExitCode = static_cast<UINT>(-1);
    if (g_program.userInterfaceThread == 0 || GetCurrentThreadId() == g_program.userInterfaceThread) {
        cleanUpOnce();
        ExitProcess(kFatalExitCode);
    }
    if (g_program.endRequestWindow) SendMessageA(g_program.endRequestWindow, kEndRequest, kFatalExitCode, 0);
    // The user-interface thread is already ending: end here, without clean-up.
    ExitProcess(kFatalExitCode);
}
