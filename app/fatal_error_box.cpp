/*
 * Shows a fatal error box, then ends the process.
 */
#include "fatal_error_box.h"

#include <windows.h>

#include "fatal_error.h"
#include "program.h"
#include "ui/event_gate.h"
#include "ui/program_texts.h"

void fatalError(int code, const char* message) {
    // First, since the box's modal loop still dispatches window messages.
    blockHandlersForGood();
    char text[2048];
    composeFatalErrorText(code, message, text, sizeof text);
    MessageBoxA(nullptr, text, kFatalErrorCaption, MB_OK | MB_ICONERROR);
    endAfterFatalError();
}
