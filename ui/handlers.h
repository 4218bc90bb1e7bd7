#pragma once

// The program's two event handlers (main_window.h binds them).

// The main window's created event: the window is complete but still hidden.
void onWindowCreated();

// The Start button's clicked event: disables the button and starts a run
// (run_control.h). Returns at once.
void onStartClicked();
