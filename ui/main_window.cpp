#include "main_window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "child_window.h"
#include "event_gate.h"
#include "label.h"
#include "layout.h"
#include "memory.h"
#include "resources/resource_ids.h"
#include "scoped_win.h"
#include "site_link.h"
#include "tab_ring.h"
#include "web_panel.h"
#include "window_class.h"

namespace {

struct MainWindowState {
    WindowHandlers handlers{};
    void (*onDestroyed)() = nullptr;
    HWND focusBeforeDeactivation = nullptr;
    HFONT font = nullptr;  // a private class keeps its own font
    ScopedIcon largeIcon;
    ScopedIcon smallIcon;
    bool resultRepaintScheduled = false;
    ULONGLONG resultPaintedAt = 0;
};

// Read by a run's background thread too, to learn whether the window still exists.
std::atomic<HWND> g_mainWindow = nullptr;

void raise(void (*handler)()) {
    if (handler && handlersMayRun()) handler();
}

void setFont(HWND window) {
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

// ---- The result box: where a run's pieces land

// A position past the end is taken as the end: no need to measure the text,
// which would make a run quadratic. The caret ends behind the text, scrolled
// into view, and the insertion cannot be undone.
void appendAtEnd(HWND editBox, const char* text) {
    constexpr WPARAM kPastTheEnd = 0x7FFFFFFF;
    SendMessageA(editBox, EM_SETSEL, kPastTheEnd, kPastTheEnd);
    SendMessageA(editBox, EM_SCROLLCARET, 0, 0);
    SendMessageA(editBox, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

// While pieces pour into the result box, it is painted at most every 50 ms:
// a paint of the box costs more than an append, and the window's thread goes
// idle, and so paints, between almost every two pieces. A piece that comes
// sooner is not painted now; a timer paints it once the thread is idle, so
// the last pieces of a run show too.
constexpr UINT_PTR kResultRepaintTimer = 1;
constexpr ULONGLONG kResultRepaintMilliseconds = 50;

// Whether the box holds text whose last line has no line break. The whole
// text is fetched, but only once a run.
bool endsInsideALine(HWND box) {
    const int length = GetWindowTextLengthA(box);
    if (length <= 0) return false;
    const OwnedBytes text = allocateOwnedBytes(static_cast<std::size_t>(length) + 1);
    const int copied = GetWindowTextA(box, text.get(), length + 1);
    if (copied <= 0) return false;
    return copied < 2 || text[copied - 2] != '\r' || text[copied - 1] != '\n';
}

// A run's first piece goes below what the box holds, never onto its last
// line: two runs would otherwise glue the first's last line to the second's
// first. Break and piece go in as one insertion.
void appendRunStart(HWND box, const char* piece) {
    if (!*piece || !endsInsideALine(box)) {
        appendAtEnd(box, piece);
        return;
    }
    const std::size_t length = std::strlen(piece);
    const OwnedBytes text = allocateOwnedBytes(length + 3);
    text[0] = '\r';
    text[1] = '\n';
    std::memcpy(text.get() + 2, piece, length + 1);
    appendAtEnd(box, text.get());
}

void onAppendToResult(HWND main, MainWindowState& state, const char* piece, bool startsRun) {
    HWND box = GetDlgItem(main, kResultBox);
    if (startsRun) {
        appendRunStart(box, piece);
    } else {
        appendAtEnd(box, piece);
    }
    const ULONGLONG now = GetTickCount64();
    if (now - state.resultPaintedAt >= kResultRepaintMilliseconds) {
        state.resultPaintedAt = now;  // left invalid: painted when the thread is next idle
        return;
    }
    ValidateRect(box, nullptr);
    if (!state.resultRepaintScheduled) {
        state.resultRepaintScheduled =
            SetTimer(main, kResultRepaintTimer, static_cast<UINT>(kResultRepaintMilliseconds), nullptr) != 0;
        // Without a timer, paint as usual rather than not at all.
        if (!state.resultRepaintScheduled) InvalidateRect(box, nullptr, FALSE);
    }
}

void onResultRepaintTimer(HWND main, MainWindowState& state) {
    KillTimer(main, kResultRepaintTimer);
    state.resultRepaintScheduled = false;
    state.resultPaintedAt = GetTickCount64();
    InvalidateRect(GetDlgItem(main, kResultBox), nullptr, FALSE);
}

// ---- Focus and the Tab ring

// Which of the window's controls holds the focus (the focus may sit in a
// window inside one of them): its index in the control table, or -1.
int focusedControlIndex(HWND main) {
    HWND focus = GetFocus();
    while (focus && GetParent(focus) != main) focus = GetParent(focus);
    if (!focus) return -1;
    const int id = GetDlgCtrlID(focus);
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

void moveFocusAlongRing(HWND main, bool forward) {
    std::array<bool, kControls.size()> inRing{};
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        HWND control = GetDlgItem(main, kControls[i].id);
        inRing[i] = control && (GetWindowLongPtrA(control, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(control) &&
                    IsWindowEnabled(control);
    }
    const int target = tabTarget(inRing, focusedControlIndex(main), forward);
    if (target >= 0) SetFocus(GetDlgItem(main, kControls[target].id));
}

void giveFocusBack(HWND main, MainWindowState& state) {
    HWND previous = state.focusBeforeDeactivation;
    if (previous && IsWindow(previous) && IsChild(main, previous)) {
        SetFocus(previous);
    } else {
        SetFocus(GetDlgItem(main, kOriginalBox));
    }
}

void onActivate(HWND main, MainWindowState& state, WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        state.focusBeforeDeactivation = focus && IsChild(main, focus) ? focus : nullptr;
    } else if (!IsIconic(main)) {
        giveFocusBack(main, state);
    }
}

// ---- The window's own messages

void onPaint(HWND main) {
    PaintScope paint(main);
    fillWithButtonFace(paint.dc(), paint.area());
}

// The boxes show black on white whatever the system colours are.
LRESULT onEditColours(HDC dc) {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

// The window keeps its size on a screen smaller than itself: unless its
// answer allows more, the system clamps a window to the screen and its frame.
void onGetMinMaxInfo(MINMAXINFO& limits) {
    limits.ptMaxTrackSize.x = std::max<LONG>(limits.ptMaxTrackSize.x, kMainWindowWidth);
    limits.ptMaxTrackSize.y = std::max<LONG>(limits.ptMaxTrackSize.y, kMainWindowHeight);
    limits.ptMaxSize.x = std::max<LONG>(limits.ptMaxSize.x, kMainWindowWidth);
    limits.ptMaxSize.y = std::max<LONG>(limits.ptMaxSize.y, kMainWindowHeight);
}

LRESULT handleMainWindowMessage(HWND window, MainWindowState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            g_mainWindow = window;
            break;
        case WM_PAINT:
            onPaint(window);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painting fills the whole update area
        case WM_CTLCOLOREDIT:
            return onEditColours(reinterpret_cast<HDC>(wParam));
        case WM_COMMAND:
            if (LOWORD(wParam) == kStartButton && HIWORD(wParam) == BN_CLICKED) raise(state.handlers.onStartClicked);
            return 0;
        case kAppendToResultMessage:
            onAppendToResult(window, state, reinterpret_cast<const char*>(lParam), wParam == kPieceStartsRun);
            return 0;
        case WM_TIMER:
            if (wParam == kResultRepaintTimer) onResultRepaintTimer(window, state);
            return 0;
        case WM_SETFONT:
            state.font = reinterpret_cast<HFONT>(wParam);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state.font);
        case WM_ACTIVATE:
            onActivate(window, state, wParam);
            return 0;
        case WM_SETFOCUS:
            giveFocusBack(window, state);
            return 0;
        case WM_NCDESTROY:
            g_mainWindow = nullptr;
            if (state.onDestroyed) state.onDestroyed();
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Asked before WM_NCCREATE binds the state, so answered without it.
    if (message == WM_GETMINMAXINFO) {
        onGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    }
    return stateBoundProcedure<MainWindowState, handleMainWindowMessage>(window, message, wParam, lParam);
}

// ---- Building the window

bool registerClasses(HINSTANCE instance) {
    return registerWindowClass(instance, kMainWindowClassName, mainWindowProcedure,
                               CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, arrowCursor()) &&
           registerLabelClass(instance) && registerSiteLinkClass(instance) && registerWebPanelClass(instance);
}

HICON loadProgramIcon(HINSTANCE instance, int size) {
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_PROGRAM), IMAGE_ICON, size, size, 0));
}

// The window alone, hidden, centred on the primary screen.
HWND createMainWindow(HINSTANCE instance, std::unique_ptr<MainWindowState> state) {
    const int x = centredOrigin(GetSystemMetrics(SM_CXSCREEN), kMainWindowWidth);
    const int y = centredOrigin(GetSystemMetrics(SM_CYSCREEN), kMainWindowHeight);
    const DWORD style = WS_CLIPCHILDREN | WS_CAPTION | WS_DLGFRAME | WS_SYSMENU;
    HWND window = CreateWindowExA(0, kMainWindowClassName, kMainWindowTitle, style, x, y, kMainWindowWidth,
                                  kMainWindowHeight, nullptr, nullptr, instance, &state);
    if (!window) return nullptr;
    RECT outer;
    GetWindowRect(window, &outer);
    if (outer.right - outer.left != kMainWindowWidth || outer.bottom - outer.top != kMainWindowHeight) {
        MoveWindow(window, x, y, kMainWindowWidth, kMainWindowHeight, FALSE);
    }
    MainWindowState& bound = *windowState<MainWindowState>(window);
    bound.largeIcon.reset(loadProgramIcon(instance, 32));
    bound.smallIcon.reset(loadProgramIcon(instance, 16));
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bound.largeIcon.get()));
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(bound.smallIcon.get()));
    setFont(window);
    return window;
}

HWND createEditBox(HWND parent, const ControlRow& row) {
    HWND box = createChildWindow(parent, row);
    if (!box) return nullptr;
    setFont(box);
    SendMessageA(box, EM_LIMITTEXT, 0, 0);  // 0: the largest limit there is
    SendMessageA(box, EM_SETSEL, 0, 0);
    SendMessageA(box, EM_SCROLLCARET, 0, 0);
    addStyleAndRecomputeFrame(box, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
    return box;
}

HWND createButton(HWND parent, const ControlRow& row) {
    HWND button = createChildWindow(parent, row);
    if (button) setFont(button);
    return button;
}

HWND createControl(HWND parent, const ControlRow& row) {
    switch (row.kind) {
        case ControlKind::editBox: return createEditBox(parent, row);
        case ControlKind::label: return createLabel(parent, row, row.id == kColumnCaption);
        case ControlKind::button: return createButton(parent, row);
        case ControlKind::siteLink: return createSiteLink(parent, row, kWebAddress);
        case ControlKind::webPanel: return createWebPanel(parent, row);
    }
    return nullptr;
}

// The window with every control made and shown, itself still hidden; null,
// with nothing left, when any of them cannot be made.
HWND buildMainWindow(HINSTANCE instance, std::unique_ptr<MainWindowState> state) {
    HWND window = createMainWindow(instance, std::move(state));
    if (!window) return nullptr;
    for (const ControlRow& row : kControls) {
        if (!createControl(window, row)) {
            DestroyWindow(window);
            return nullptr;
        }
    }
    for (const ControlRow& row : kControls) ShowWindow(GetDlgItem(window, row.id), SW_SHOWNA);
    return window;
}

}  // namespace

bool loadMainWindow(const WindowHandlers& handlers, void (*onDestroyed)()) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!registerClasses(instance)) return false;
    auto state = std::make_unique<MainWindowState>();
    state->handlers = handlers;
    state->onDestroyed = onDestroyed;

    blockHandlersWhileBuilding();
    HWND window = buildMainWindow(instance, std::move(state));
    unblockHandlersOnceBuilt();
    if (!window) return false;

    raise(handlers.onWindowCreated);
    if (IsWindow(window)) ShowWindow(window, SW_SHOW);
    return true;
}

HWND mainWindow() { return g_mainWindow; }

HWND controlOf(int id) {
    HWND main = g_mainWindow;
    return main ? GetDlgItem(main, id) : nullptr;
}

bool handleWindowKey(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    if (message.wParam != VK_TAB) return false;
    HWND main = g_mainWindow;
    if (!main || (message.hwnd != main && !IsChild(main, message.hwnd))) return false;
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    moveFocusAlongRing(main, GetKeyState(VK_SHIFT) >= 0);
    return true;
}
