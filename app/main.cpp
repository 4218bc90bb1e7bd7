/*
 * Entry point: runs the program with the window's handlers, then cleans up.
 */
#include <windows.h>

#include "program.h"
#include "ui/handlers.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const int exitCode = programMain(WindowHandlers{onWindowCreated, onStartClicked});
    cleanUpOnce();
    return exitCode;
}
