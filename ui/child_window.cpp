/*
 * Makes the program's child controls from layout rows, and adds styles to a window after it
 * exists, with its frame worked out again.
 */
#include "child_window.h"

HWND createChildWindow(HWND parent, const ControlRow& row, void* createParams) {
    // The row's id travels in the menu slot, which for a child window is its control id, so
    // GetDlgItem finds the control by that id.
    return CreateWindowExA(0, row.className, row.text, row.style, row.x, row.y, row.width, row.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), GetModuleHandleA(nullptr),
                           createParams);
}

void addStyleAndRecomputeFrame(HWND window, int styleIndex, LONG_PTR bits) {
    SetWindowLongPtrA(window, styleIndex, GetWindowLongPtrA(window, styleIndex) | bits);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
