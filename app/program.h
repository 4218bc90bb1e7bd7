#pragma once

#include "ui/main_window.h"

// The program's life on the user-interface thread: start-up, the message
// loop, the clean-up and the two ways the program ends.

// Start-up and the message loop, with `handlers` bound to the window's
// events; returns the quit message's code (0).
int programMain(const WindowHandlers& handlers);

// Runs once, on the user-interface thread, before the process ends.
void cleanUpOnce();

// Ends the process with -1 after a confirmed fatal error box: through the
// user-interface thread, which runs the clean-up, whatever thread asks.
[[noreturn]] void endAfterFatalError();
