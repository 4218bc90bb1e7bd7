/*
 * Implements the site link control. Its class procedure works on one SiteLinkState per window,
 * bound through stateBoundProcedure. The procedure paints the caption in a colour chosen from the
 * hover and visited flags, tracks hovering with mouse capture, and opens the target on a left
 * press. The hand cursor is turned from character art into AND and XOR planes at compile time.
 * registerSiteLinkClass creates it once and g_hand holds it until destroySiteLinkCursor.
 */
#include "site_link.h"

#include <windowsx.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "child_window.h"
#include "label.h"
#include "open_target.h"
#include "scoped_win.h"
#include "window_class.h"

namespace {

// The pointing hand, 32 x 32: 'X' black, '-' white, '.' the screen shows through.
constexpr int kCursorSize = 32;
// Each string is one row, top to bottom. The static_asserts below check row lengths and the hot
// spot at compile time.
constexpr std::array<std::string_view, kCursorSize> kHandArt{{
    "................................",
    "......XX........................",
    ".....X--X.......................",
    ".....X--X.......................",
    ".....X--X.......................",
    ".....X--X.......................",
    ".....X--XXX.....................",
    ".....X--X--XXX..................",
    ".....X--X--X--XXX...............",
    ".....X--X--X--X--X..............",
    ".XX..X--X--X--X--X..............",
    "X--X.X--X--X--X--X..............",
    "X---XX-----------X..............",
    ".X--X------------X..............",
    "..X--------------X..............",
    "..X--------------X..............",
    "...X-------------X..............",
    "...X------------X...............",
    "....X-----------X...............",
    "....X-----------X...............",
    ".....X---------X................",
    ".....X---------X................",
    ".....XXXXXXXXXXX................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
}};

// The AND and XOR planes CreateCursor takes: one bit a pixel, rows of four
// bytes, the leftmost pixel in the highest bit. Transparent is AND 1 XOR 0,
// black AND 0 XOR 0, white AND 0 XOR 1.
struct CursorPlanes {
    // Each plane is 32 × 32 / 8 = 128 bytes, four to a row.
    std::array<BYTE, kCursorSize * kCursorSize / 8> andPlane{};
    std::array<BYTE, kCursorSize * kCursorSize / 8> xorPlane{};
};

// Both planes start zeroed, so black needs no write. For example, the 'X' at x 6, y 1 lands at
// byte 1 × 32 / 8 + 6 / 8 = 4, bit 0x80 >> 6 = 0x02, and stays clear in both planes, which makes
// it black.
constexpr CursorPlanes planesOf(const std::array<std::string_view, kCursorSize>& art) {
    CursorPlanes planes;
    for (int y = 0; y < kCursorSize; ++y) {
        for (int x = 0; x < kCursorSize; ++x) {
            const char pixel = art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            const auto at = static_cast<std::size_t>(y * kCursorSize / 8 + x / 8);
            const auto bit = static_cast<BYTE>(0x80 >> (x % 8));
            if (pixel == '.') planes.andPlane[at] |= bit;
            if (pixel == '-') planes.xorPlane[at] |= bit;
        }
    }
    return planes;
}

// planesOf reads 32 characters of every row, so each row's length has to be exactly 32.
constexpr bool artIsSquare(const std::array<std::string_view, kCursorSize>& art) {
    for (std::string_view row : art) {
        if (row.size() != kCursorSize) return false;
    }
    return true;
}
static_assert(artIsSquare(kHandArt), "every row of the hand is 32 pixels");
// With the hot spot at (6, 1): row 1 has 'X' at column 6, and row 0 is all '.'.
static_assert(kHandArt[kSiteLinkCursorHotSpot.y][kSiteLinkCursorHotSpot.x] == 'X' &&
                  kHandArt[kSiteLinkCursorHotSpot.y - 1][kSiteLinkCursorHotSpot.x] == '.',
              "the hot spot is the fingertip's top pixel");

constexpr CursorPlanes kHandPlanes = planesOf(kHandArt);

ScopedCursor g_hand;

// target is borrowed from createSiteLink's caller. hovering lasts from the first move over the
// link to the first move off it. visited records whether the last press opened the target.
struct SiteLinkState {
    const char* target = nullptr;
    bool hovering = false;
    bool visited = false;
};

// Hover takes precedence over visited.
COLORREF colourOf(const SiteLinkState& state) {
    if (state.hovering) return kSiteLinkHoverColour;
    return state.visited ? kSiteLinkVisitedColour : kSiteLinkNormalColour;
}

// The buffer leaves room for the NUL that GetWindowTextA writes, then is cut to the count copied,
// so an empty or failed read gives an empty string.
std::string windowText(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void onPaint(HWND link, const SiteLinkState& state) {
    const PaintScope paint(link);
    RECT clip;
    // GetClipBox returns ERROR (0) or NULLREGION (1), and both mean there is nothing to paint.
    if (GetClipBox(paint.dc(), &clip) <= NULLREGION) return;  // nothing to draw, or no DC
    RECT client;
    GetClientRect(link, &client);
    std::string text = windowText(link);
    // An empty caption falls back to showing the target itself.
    if (text.empty() && state.target) text = state.target;
    paintSiteLink(paint.dc(), clip, client, text.c_str(), colourOf(state));
}

// The mouse is captured while it is over the link, so the first move off it
// ends the hover even when it lands on another window.
void onMouseMove(HWND link, SiteLinkState& state, POINT at) {
    // The first move over the link starts the hover. Capture keeps later moves coming here even
    // once they leave the link.
    if (!state.hovering) {
        state.hovering = true;
        InvalidateRect(link, nullptr, FALSE);
        SetCapture(link);
        return;
    }
    RECT client;
    GetClientRect(link, &client);
    // Under capture the coordinates are still relative to the client area, so a point off the
    // link, even a negative one, falls outside `client`.
    if (!PtInRect(&client, at)) {
        state.hovering = false;
        ReleaseCapture();
        InvalidateRect(link, nullptr, FALSE);
        return;
    }
    if (GetCapture() != link) SetCapture(link);  // someone took it: still over the link
}

// A failed open clears the visited colour without a repaint of its own: the
// link shows it from its next paint on.
void onPress(HWND link, SiteLinkState& state) {
    // openTarget tries the shell first and then the registered .htm program, and its result
    // decides visited.
    state.visited = openTarget(state.target, SW_SHOW);
    if (state.visited) InvalidateRect(link, nullptr, FALSE);
}

// The class has CS_DBLCLKS, so the second press of a double click arrives as WM_LBUTTONDBLCLK and
// goes to DefWindowProcA like every other unhandled message.
LRESULT handleSiteLinkMessage(HWND link, SiteLinkState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            onPaint(link, state);
            return 0;
        case WM_MOUSEMOVE:
            onMouseMove(link, state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONDOWN:
            onPress(link, state);
            return 0;
    }
    return DefWindowProcA(link, message, wParam, lParam);
}

}  // namespace

// Only `area` is filled, but the text is laid out in the whole client rectangle, so a partial
// repaint puts the text in the same place. DT_NOPREFIX shows '&' as itself.
void paintSiteLink(HDC dc, const RECT& area, const RECT& client, const char* text, COLORREF colour) {
    fillWithButtonFace(dc, area);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    const SelectedObject font(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT box = client;
    DrawTextA(dc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
}

// The cursor is made only when g_hand is empty, so a second registration reuses it. With the null
// brush nothing erases the background and onPaint fills it itself. CS_HREDRAW and CS_VREDRAW
// repaint the whole link after a resize, which centres the text again.
bool registerSiteLinkClass(HINSTANCE instance) {
    if (!g_hand) {
        g_hand.reset(CreateCursor(instance, kSiteLinkCursorHotSpot.x, kSiteLinkCursorHotSpot.y, kCursorSize,
                                  kCursorSize, kHandPlanes.andPlane.data(), kHandPlanes.xorPlane.data()));
        if (!g_hand) return false;
    }
    return registerWindowClass(instance, kSiteLinkClassName, stateBoundProcedure<SiteLinkState, handleSiteLinkMessage>,
                               CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, g_hand.get(),
                               static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
}

// The new state starts neither hovering nor visited, and its target is the caller's pointer, not a
// copy.
HWND createSiteLink(HWND parent, const ControlRow& row, const char* target) {
    auto state = std::make_unique<SiteLinkState>();
    state->target = target;
    return createChildWindow(parent, row, &state);
}

void destroySiteLinkCursor() { g_hand.reset(); }
