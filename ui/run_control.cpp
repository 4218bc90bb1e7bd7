/*
 * Runs a removal on a background thread and gives that thread its way to the controls.
 * onStartClicked disables Start and starts runRemoval through CreateThread, which is looked up at
 * run time. runRemoval reads both boxes, splits them with the active code page's lead bytes,
 * passes each remaining piece to appendText, and finally enables Start again. The function it
 * finds, and the library that holds it, stay in two globals until releaseThreadLibrary.
 */
#include "run_control.h"

#include <windows.h>

#include <cstring>

#include "active_code_page.h"
#include "fatal_error.h"
#include "handlers.h"
#include "layout.h"
#include "line_list.h"
#include "main_window.h"
#include "program_texts.h"
#include "remove_lines.h"
#include "scoped_win.h"

namespace {

// The thread-start function is looked up by this name. When no library has it, the name goes
// between the message's head and tail for fatalError.
constexpr char kThreadStartName[] = "CreateThread";
// Searched in turn for the thread-start function; the first has it on every
// Windows system.
constexpr const char* kSystemLibraries[] = {"Kernel32.dll", "KernelBase.dll", "User32.dll", "Advapi32.dll"};

using ThreadStart = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);

// Bound at the first run and kept until the program ends. Only the
// user-interface thread starts runs, so only it touches these.
ScopedLibrary g_threadLibrary;
ThreadStart g_threadStart = nullptr;

// After the first success this returns the cached function. Before that it tries each library in
// order and moves the first that exports the name into g_threadLibrary, so that library stays
// loaded. Each library without the name is released as its ScopedLibrary leaves scope.
ThreadStart bindThreadStart() {
    if (g_threadStart) return g_threadStart;
    for (const char* name : kSystemLibraries) {
        ScopedLibrary library(LoadLibraryA(name));
        if (!library) continue;
        if (auto found = reinterpret_cast<ThreadStart>(
                reinterpret_cast<void*>(GetProcAddress(library.get(), kThreadStartName)))) {
            g_threadLibrary = std::move(library);
            g_threadStart = found;
            return found;
        }
    }
    // The head is 35 bytes, the name 12 and the tail 2, which with the NUL makes 50 bytes in a
    // 128-byte buffer.
    char message[128];
    std::strcpy(message, kMessageNoExportHead);
    std::strcat(message, kThreadStartName);
    std::strcat(message, kMessageNoExportTail);
    fatalError(0, message);
}

// The thread's handle, or null when none was made.
HANDLE startThread(LPTHREAD_START_ROUTINE entry, void* parameter) {
    DWORD threadId = 0;
    return bindThreadStart()(nullptr, 0, entry, parameter, 0, &threadId);
}

bool mainWindowExists() {
    HWND main = mainWindow();
    return main && IsWindow(main);
}

// Each box's owned text ends with its own block, once splitLines has made its list from it.
DWORD WINAPI runRemoval(void*) {
    const LeadByteTable leadBytes = activeCodePageLeadBytes();
    LineList original;
    {
        const OwnedBytes text = readText(kOriginalBox);
        original = splitLines(text.get(), leadBytes);
    }
    LineList removal;
    {
        const OwnedBytes text = readText(kRemovalBox);
        removal = splitLines(text.get(), leadBytes);
    }
    // Only the first piece that removeLines delivers goes with startsRun, so the run begins on a
    // line of its own. The length argument is ignored because appendText sends the piece as a
    // NUL-terminated string.
    bool first = true;
    removeLines(original, removal, [&first](const char* piece, std::size_t) {
        appendText(piece, first);
        first = false;
    });
    // SendMessageA has returned for every piece by now, so the button comes back only after the
    // last piece is in the box.
    setDisabled(kStartButton, false);
    return 0;
}

}  // namespace

// For a 5-byte box the buffer is 6 bytes, room for the text and its NUL. Writing at `copied` ends
// the string at what was actually copied if the text shrank between the two calls.
OwnedBytes readText(int controlId) {
    if (!mainWindowExists()) fatalError(0, kMessageWindowNotLoaded);
    HWND control = controlOf(controlId);
    const int length = GetWindowTextLengthA(control);
    if (length <= 0) return nullptr;
    OwnedBytes text = allocateOwnedBytes(static_cast<std::size_t>(length) + 1);
    const int copied = GetWindowTextA(control, text.get(), length + 1);
    if (copied <= 0) return nullptr;
    text[copied] = '\0';
    return text;
}

// SendMessageA waits until the user-interface thread has inserted the piece, so the piece only has
// to live for this call. A null piece goes as an empty string.
void appendText(const char* piece, bool startsRun) {
    if (!mainWindowExists()) fatalError(0, kMessageControlNotLoaded);
    SendMessageA(mainWindow(), kAppendToResultMessage, startsRun ? kPieceStartsRun : 0,
                 reinterpret_cast<LPARAM>(piece ? piece : ""));
}

void setDisabled(int controlId, bool disabled) {
    if (HWND control = controlOf(controlId)) EnableWindow(control, disabled ? FALSE : TRUE);
}

// Start is disabled before the thread exists, so a second click cannot start a second run while
// one is going.
void onStartClicked() {
    setDisabled(kStartButton, true);
    // Nobody waits for the run: its handle is closed at once.
    const ScopedHandle thread(startThread(runRemoval, nullptr));
}

// The cached function is cleared first, so a later bindThreadStart searches again rather than call
// into the released library.
void releaseThreadLibrary() {
    g_threadStart = nullptr;
    g_threadLibrary.reset();
}
