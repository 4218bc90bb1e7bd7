#pragma once

#include "memory.h"

// A run: the Start button pressed (onStartClicked, handlers.h), one
// background thread reads the original and removal boxes, splits them, and
// appends every remaining line to the end of the result box as soon as it is
// decided; then the button comes back.
//
// Design: the background thread touches the controls only through
// synchronous window messages, and nothing else is shared. Each piece goes to
// the user-interface thread in one message (kAppendToResultMessage), whose
// handler moves the caret to the end and inserts the piece there in one go,
// so no click or keystroke of the user can land between finding the end and
// inserting.

// What a run does to the controls, callable from any thread: each goes
// through window messages only.
//
// The whole text of a control, or null for an empty one. Fatal (code 0,
// "指定窗口尚未载入") once the main window is gone.
OwnedBytes readText(int controlId);
// Appends a piece at the end of the result box. The first piece of a run
// (`startsRun`) starts a line of its own, so that a run never continues the
// last line of what the box already holds. Fatal (code 0,
// "指定窗口或窗口组件不存在或尚未载入") once the main window is gone.
void appendText(const char* piece, bool startsRun = false);
// Enables or disables a control; nothing at all once the window is gone.
void setDisabled(int controlId, bool disabled);

// Releases the system library loaded to start threads, if a run loaded it.
void releaseThreadLibrary();
