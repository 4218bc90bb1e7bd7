/*
 * Makes and paints the window's text labels. A label window repaints by reading its own text and
 * handing it, with its single-line flag, to paintLabel, which can also draw into any DC. The flag
 * lives in per-window state made by createLabel and passed through the creation parameters to the
 * state-bound procedure. The class must be registered before createLabel is called.
 */
#include "label.h"

#include <memory>

#include "child_window.h"
#include "scoped_win.h"
#include "window_class.h"

namespace {

struct LabelState {
    bool singleLine = false;
};

void onPaint(HWND label, const LabelState& state) {
    PaintScope paint(label);
    RECT client;
    GetClientRect(label, &client);
    // Text longer than 255 characters is cut to fit the buffer.
    char text[256];
    GetWindowTextA(label, text, sizeof text);
    paintLabel(paint.dc(), paint.area(), client, text, state.singleLine);
}

LRESULT handleLabelMessage(HWND label, LabelState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            onPaint(label, state);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint fills everything it is asked to
    }
    return DefWindowProcA(label, message, wParam, lParam);
}

}  // namespace

void fillWithButtonFace(HDC dc, const RECT& area) {
    const ScopedBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
    FillRect(dc, &area, face.get());
}

void paintLabel(HDC dc, const RECT& area, const RECT& client, const char* text, bool singleLine) {
    fillWithButtonFace(dc, area);
    if (text == nullptr || *text == '\0') return;
    const SelectedObject font(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT box = client;
    // DT_VCENTER takes effect only with DT_SINGLELINE, so wrapped labels start at their top. The
    // text is laid out in the whole client rectangle whatever part is being repainted, so the
    // wrapping never depends on the update area.
    const UINT layout = singleLine ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK | DT_VCENTER;
    DrawTextA(dc, text, -1, &box, DT_NOCLIP | layout);
}

bool registerLabelClass(HINSTANCE instance) {
    return registerWindowClass(instance, kLabelClassName, stateBoundProcedure<LabelState, handleLabelMessage>,
                               CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, arrowCursor());
}

HWND createLabel(HWND parent, const ControlRow& row, bool singleLine) {
    auto state = std::make_unique<LabelState>(LabelState{singleLine});
    return createChildWindow(parent, row, &state);
}
