#pragma once

#include <windows.h>

#include "layout.h"

// Makes the child window a layout row describes, in `parent`, with the row's
// id. `createParams` goes to the window's WM_NCCREATE (window_class.h). Null
// when the system refuses the window.
HWND createChildWindow(HWND parent, const ControlRow& row, void* createParams = nullptr);

// Adds `bits` to a window's style (GWL_STYLE) or extended style
// (GWL_EXSTYLE) after creation, and has its frame worked out anew, so the
// client area shrinks by the edge or border added.
void addStyleAndRecomputeFrame(HWND window, int styleIndex, LONG_PTR bits);
