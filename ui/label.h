#pragma once

#include <windows.h>

#include "layout.h"

// The window's labels: text painted on button face, never focused, no input.
// The column caption is one line centred vertically; the example labels wrap
// from their top.

bool registerLabelClass(HINSTANCE instance);

// Makes the label a layout row describes; `singleLine` picks the caption's
// way of drawing.
HWND createLabel(HWND parent, const ControlRow& row, bool singleLine);

// Paints a label's `area` (of its `client` rectangle) into any DC.
void paintLabel(HDC dc, const RECT& area, const RECT& client, const char* text, bool singleLine);

// Fills `area` with the button face colour of the moment.
void fillWithButtonFace(HDC dc, const RECT& area);
