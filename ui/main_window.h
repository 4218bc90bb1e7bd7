#pragma once

#include <windows.h>

// The one window: three edit boxes, the Start button, the caption and example
// labels, the site link and the web panel.

inline constexpr char kMainWindowClassName[] = "KorvelSievraMain";

// The program code bound to the window's two events; either may be null.
// Each runs on the user-interface thread, and only while the event gate lets
// handlers run (event_gate.h).
struct WindowHandlers {
    void (*onWindowCreated)();  // every control exists and is shown; the window is still hidden
    void (*onStartClicked)();   // the Start button reported a click
};

// Builds the window hidden, makes and shows its controls, raises the created
// event and shows the window. No handler runs while the window is built.
// False when the window or a control cannot be made; the window is then
// never shown. `onDestroyed`, if given, runs once the window and its
// controls are gone.
bool loadMainWindow(const WindowHandlers& handlers, void (*onDestroyed)() = nullptr);

// The main window while it exists, else null. Any thread may ask.
HWND mainWindow();
// A control of the main window by its identifier (layout.h), or null.
HWND controlOf(int id);

// The window's own keyboard handling, ahead of TranslateMessage and
// DispatchMessage: true when it consumed the message. Only Tab and Shift+Tab
// are consumed (they walk the ring of tab stops); Enter goes on to the
// focused box, which inserts a line break, and every other key to its window.
bool handleWindowKey(const MSG& message);

// Sent to the main window with a NUL-terminated piece in lParam: the piece
// goes to the end of the result box, on the box's own thread. With wParam
// kPieceStartsRun, a piece that is not empty goes on a line of its own: when
// the box holds text that does not end with CR LF, a CR LF goes in first, in
// the same insertion, so no input of the user can come between the two.
inline constexpr UINT kAppendToResultMessage = WM_APP + 10;
inline constexpr WPARAM kPieceStartsRun = 1;
