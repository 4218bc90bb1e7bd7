#pragma once

// What the Windows tests and the window benchmark do to windows as a user
// would, and read back: real keyboard and mouse input through SendInput, and
// a window's text and class. Input is queued, not handled: a test waits for
// a sign of its effect before it checks anything.

#include <windows.h>

#include <string>
#include <vector>

// A window's whole text, however long.
inline std::string windowText(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

inline std::string classOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Presses and releases a key, with Shift held around it when asked. False
// when the system refused the input.
inline bool pressKey(WORD key, bool shift = false) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (shift) add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift) add(VK_SHIFT, true);
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

// Moves the pointer to a point of `window`'s client area, as the mouse does.
inline bool moveMouseTo(HWND window, POINT point) {
    ClientToScreen(window, &point);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = (point.x * 65536 + width / 2) / width;
    input.mi.dy = (point.y * 65536 + height / 2) / height;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return SendInput(1, &input, sizeof input) == 1;
}

// Presses and releases the left button where the pointer is.
inline bool clickLeftButton() {
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(2, inputs, sizeof inputs[0]) == 2;
}

// A left click at a point of `window`'s client area.
inline bool clickAt(HWND window, POINT point) {
    ClientToScreen(window, &point);
    return SetCursorPos(point.x, point.y) && clickLeftButton();
}
