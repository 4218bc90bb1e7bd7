#pragma once

// The program's window classes: how one is registered, and how each window of
// a class keeps its state.
//
// Per-window state is a small record that the window owns. Its creator makes
// it and hands it over through CreateWindowExA's last argument, as a
// std::unique_ptr<State>*; WM_NCCREATE binds it to the window, WM_NCDESTROY
// frees it, and in between the class's handler reaches it as a State&. So,
// whichever way creation fails, the record is freed exactly once: by the
// creator's unique_ptr when WM_NCCREATE never ran, by WM_NCDESTROY otherwise.

#include <windows.h>

#include <memory>

// The cursor most of the program's windows show.
inline HCURSOR arrowCursor() { return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)); }

// Registers one of the program's window classes, with no icon. A class this
// process has registered before (a window made again, as the tests do)
// counts as registered.
inline bool registerWindowClass(HINSTANCE instance, const char* name, WNDPROC procedure, UINT style, HCURSOR cursor,
                                HBRUSH background = nullptr) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = cursor;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    return RegisterClassExA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The state bound to `window`, or null before WM_NCCREATE and after WM_NCDESTROY.
template <typename State>
State* windowState(HWND window) {
    return reinterpret_cast<State*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// What a class's handler looks like: a switch over the messages it answers,
// DefWindowProcA for the rest. It sees WM_NCCREATE with the state already
// bound and WM_NCDESTROY as the last message before the state is freed.
template <typename State>
using StateHandler = LRESULT (*)(HWND window, State& state, UINT message, WPARAM wParam, LPARAM lParam);

// The window procedure of a class whose windows carry a State.
template <typename State, StateHandler<State> handle>
LRESULT CALLBACK stateBoundProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<std::unique_ptr<State>*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        if (owner && *owner) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner->release()));
    }
    State* state = windowState<State>(window);
    if (!state) return DefWindowProcA(window, message, wParam, lParam);
    if (message != WM_NCDESTROY) return handle(window, *state, message, wParam, lParam);
    const std::unique_ptr<State> owned(state);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return handle(window, *state, message, wParam, lParam);
}
