#pragma once

// Whether the program's event handlers may run: a count of reasons to block
// them, changed only through these operations. Loading the window blocks
// them until its controls exist, so nothing reaches a handler while the
// window is built; a fatal error blocks them for good. Any thread may ask.

// While the main window is built (loadMainWindow): raises the count.
void blockHandlersWhileBuilding();
// Once the window's controls exist and are shown: lowers it again.
void unblockHandlersOnceBuilt();
// On a fatal error, from any thread: raises it, never to be lowered.
void blockHandlersForGood();

bool handlersMayRun();
