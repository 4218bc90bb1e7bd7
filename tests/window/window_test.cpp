// The main window in a real window: built as laid out, painted, driven by
// real keyboard input through the program's own key handling.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "label.h"
#include "layout.h"
#include "main_window.h"
#include "memory_picture.h"
#include "pump.h"
#include "scoped_win.h"
#include "site_link.h"
#include "tab_ring.h"
#include "support/visible_bytes.h"
#include "support/window_input.h"
#include "web_panel.h"

namespace {

// The condition never holds, so this keeps dispatching messages until pumpUntil's limit of 100
// runs out, letting a destroyed window's queued messages drain before the next test.
void pumpAWhile() {
    pumpUntil([] { return false; }, 100);
}

// Integer division truncates toward zero: 1025 - 484 = 541 gives 270, and 401 - 484 = -83 gives
// -41 where flooring would give -42. A zero-wide screen gives -510 / 2 = -255.
TEST(Layout, CentredOrigin) {
    const struct {
        int screen, size, origin;
    } cases[] = {
        {1024, 484, 270}, {1025, 484, 270},  // an odd difference halves toward zero
        {484, 484, 0},    {400, 484, -42},   // smaller than the window: negative
        {401, 484, -41},                     // -83 / 2 truncates toward zero, not down
        {768, 510, 129},  {0, 510, -255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.origin, centredOrigin(c.screen, c.size)) << c.screen << " - " << c.size;
    }
}

// Each ring marks which control indexes are tab stops. The cases pin wrapping at both ends, a
// focus on a non-member moving to the nearest member either way, and no target (-1) when nothing
// has the focus.
TEST(TabRing, Targets) {
    const std::vector<bool> five = {true, true, true, true, true};
    const std::vector<bool> gap = {true, true, false, true};
    const std::vector<bool> tail = {true, true, false};
    const struct {
        const std::vector<bool>* ring;
        int focused;
        bool forward;
        int target;
    } cases[] = {
        {&five, 0, true, 1},  {&five, 4, true, 0},    {&five, 0, false, 4}, {&five, 3, false, 2},
        {&gap, 1, true, 3},   {&gap, 3, true, 0},     {&gap, 0, false, 3},
        {&gap, 2, true, 3},   {&gap, 2, false, 1},    // focus outside the ring
        {&tail, 2, true, 0},  {&tail, 2, false, 1},   // nothing after it: wraps to the first
        {&five, -1, true, -1}, {&five, -1, false, -1}, // no focus: nothing
    };
    for (const auto& c : cases) {
        const std::vector<bool>& ring = *c.ring;
        // The ring is copied into a plain bool array because std::vector<bool> stores packed bits
        // and cannot back a std::span<const bool>. Eight entries hold the longest ring here, which
        // has five.
        bool members[8] = {};
        for (std::size_t i = 0; i < ring.size(); ++i) members[i] = ring[i];
        EXPECT_EQ(c.target, tabTarget(std::span<const bool>(members, ring.size()), c.focused, c.forward))
            << "focus " << c.focused << (c.forward ? " Tab" : " Shift+Tab");
    }
}

// What the window raised, and in which state it was at the time.
struct Observed {
    std::vector<std::string> events;
    // Starts true so that the hidden-at-creation check fails if the created event never ran;
    // controlsShownAtCreated starts false for the same reason.
    bool visibleAtCreated = true;
    bool controlsShownAtCreated = false;
    int clicks = 0;
};
Observed g_observed;

// Records the window's state at the moment the created event is raised, which is before
// loadMainWindow shows the window.
void onCreated() {
    g_observed.events.push_back("created");
    HWND main = mainWindow();
    g_observed.visibleAtCreated = IsWindowVisible(main) != FALSE;
    bool shown = true;
    for (const ControlRow& row : kControls) {
        // Tests the WS_VISIBLE bit rather than IsWindowVisible, which is false for every child
        // while the parent is hidden. A control that GetDlgItem cannot find is skipped.
        if (HWND made = GetDlgItem(main, row.id)) shown = shown && (GetWindowLongPtrA(made, GWL_STYLE) & WS_VISIBLE);
    }
    g_observed.controlsShownAtCreated = shown;
}
void onClicked() { ++g_observed.clicks; }
void onDestroyed() { g_observed.events.push_back("destroyed"); }

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Reset before loading, so events from an earlier test do not count.
        g_observed = Observed{};
        ASSERT_TRUE(loadMainWindow(WindowHandlers{onCreated, onClicked}, onDestroyed));
        main_ = mainWindow();
        ASSERT_NE(nullptr, main_);
        // Keys are injected as real input, which goes to the foreground window, so SetUp waits
        // until the window is active and something inside it holds the focus.
        SetForegroundWindow(main_);
        ASSERT_TRUE(pumpUntil([&] { return GetForegroundWindow() == main_ && GetFocus() != nullptr; }))
            << "the window never became active";
    }
    void TearDown() override {
        // Destroys the window unless it is already gone, then pumps so that its remaining messages
        // are handled before the next test loads a new one.
        if (IsWindow(main_)) DestroyWindow(main_);
        pumpAWhile();
    }

    HWND control(int id) const { return GetDlgItem(main_, id); }

    void press(WORD key, bool shift = false) { ASSERT_TRUE(pressKey(key, shift)); }

    // The focus is on the control or on a window inside it (the web panel
    // hands it on to the page).
    bool focusIsIn(int id) const {
        HWND focus = GetFocus();
        // IsChild holds for any descendant, so a focus inside the web panel's page still counts as
        // being in the panel.
        return focus && (focus == control(id) || IsChild(control(id), focus));
    }

    void focus(int id) {
        SetFocus(control(id));
        ASSERT_TRUE(pumpUntil([&] { return GetFocus() == control(id); }));
    }

    HWND main_ = nullptr;
};

TEST_F(MainWindowTest, LoadsHiddenThenShows) {
    EXPECT_EQ((std::vector<std::string>{"created"}), g_observed.events);
    EXPECT_FALSE(g_observed.visibleAtCreated) << "the created event must run while the window is hidden";
    EXPECT_TRUE(g_observed.controlsShownAtCreated);
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_EQ(control(kOriginalBox), GetFocus()) << "the caret starts in the original box";
}

// Clicks the Start button reports while the window is still being built,
// from a hook on the making of its last control.
int g_clicksReportedWhileBuilding = 0;

// HCBT_CREATEWND arrives before each window is made. The web panel is the last row of kControls,
// so while it is being made the Start button already exists, and mainWindow() already answers
// because the main window's WM_NCCREATE stored its handle.
LRESULT CALLBACK clickAsTheLastControlIsMade(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTA& create = *reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        HWND main = mainWindow();
        HWND button = main ? GetDlgItem(main, kStartButton) : nullptr;
        // A child's hMenu carries its control id, so this matches only the web panel being made
        // inside the main window.
        if (button && create.hwndParent == main && create.hMenu == reinterpret_cast<HMENU>(kWebPanel)) {
            // Sent, not posted, so the click is handled at once, while loadMainWindow is still
            // blocking the handlers.
            SendMessageA(main, WM_COMMAND, MAKEWPARAM(kStartButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            ++g_clicksReportedWhileBuilding;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// No event reaches a handler while the window is built; once it is, they do.
TEST(MainWindowLoad, NoHandlerRunsWhileTheWindowIsBuilt) {
    g_observed = Observed{};
    g_clicksReportedWhileBuilding = 0;
    // A thread hook: the window is created on this thread, and no other thread's windows are
    // touched.
    HHOOK hook = SetWindowsHookExA(WH_CBT, clickAsTheLastControlIsMade, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    const bool loaded = loadMainWindow(WindowHandlers{onCreated, onClicked}, onDestroyed);
    // Unhooked before the assertion, so a failed load cannot leave the hook in place for later
    // tests.
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(loaded);
    const ScopedWindow main(mainWindow());
    // Exactly one, because only the web panel's creation matches the hook's test.
    EXPECT_EQ(1, g_clicksReportedWhileBuilding) << "the hook never clicked";
    EXPECT_EQ(0, g_observed.clicks) << "a click reached its handler while the window was built";

    HWND button = GetDlgItem(main.get(), kStartButton);
    // The same message after loading reaches onClicked, so the handler was blocked only during the
    // build.
    SendMessageA(main.get(), WM_COMMAND, MAKEWPARAM(kStartButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    EXPECT_EQ(1, g_observed.clicks) << "a click after the load never reached its handler";
}

TEST_F(MainWindowTest, WindowSettings) {
    EXPECT_EQ(kMainWindowTitle, windowText(main_));
    EXPECT_EQ(kMainWindowClassName, classOf(main_));
    const LONG_PTR style = GetWindowLongPtrA(main_, GWL_STYLE);
    for (LONG_PTR wanted : {WS_CLIPCHILDREN, WS_CAPTION, WS_DLGFRAME, WS_SYSMENU}) {
        EXPECT_EQ(wanted, style & wanted) << std::hex << wanted;
    }
    for (LONG_PTR unwanted : {WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME, WS_VSCROLL, WS_HSCROLL}) {
        EXPECT_EQ(0, style & unwanted) << std::hex << unwanted;
    }
    EXPECT_EQ(0, GetWindowLongPtrA(main_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(nullptr, GetWindow(main_, GW_OWNER));
    EXPECT_EQ(nullptr, GetParent(main_));

    RECT outer;
    GetWindowRect(main_, &outer);
    EXPECT_EQ(kMainWindowWidth, outer.right - outer.left);
    EXPECT_EQ(kMainWindowHeight, outer.bottom - outer.top);
    // Uses the same centring rule as createMainWindow, so the check holds on any screen size.
    EXPECT_EQ(centredOrigin(GetSystemMetrics(SM_CXSCREEN), kMainWindowWidth), outer.left);
    EXPECT_EQ(centredOrigin(GetSystemMetrics(SM_CYSCREEN), kMainWindowHeight), outer.top);

    const auto classStyles = static_cast<UINT>(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    // The main window and a label each keep the class styles they were registered with; the label
    // class is reached through the column caption.
    for (HWND window : {main_, control(kColumnCaption)}) {
        SCOPED_TRACE(classOf(window));
        EXPECT_EQ(classStyles, GetClassLongPtrA(window, GCL_STYLE));
        // There is no class brush or class icon: WM_ERASEBKGND is answered without erasing, and
        // the icons are set per window with WM_SETICON, which the WM_GETICON checks below read
        // back.
        EXPECT_EQ(0, GetClassLongPtrA(window, GCLP_HBRBACKGROUND));
        EXPECT_EQ(0, GetClassLongPtrA(window, GCLP_HICON));
    }
    EXPECT_NE(0, SendMessageA(main_, WM_GETICON, ICON_BIG, 0)) << "the large icon";
    EXPECT_NE(0, SendMessageA(main_, WM_GETICON, ICON_SMALL, 0)) << "the small icon";
    // The main window answers WM_GETFONT from the font that its own WM_SETFONT stored.
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)), SendMessageA(main_, WM_GETFONT, 0, 0));
}

TEST_F(MainWindowTest, Controls) {
    // The expected styles are the layout's plus WS_VISIBLE, which buildMainWindow adds by showing
    // each control.
    const DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL |
                            ES_WANTRETURN | ES_LEFT;
    const DWORD labelStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    const DWORD buttonStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | BS_MULTILINE | BS_PUSHBUTTON |
                              BS_CENTER | BS_VCENTER;
    const struct {
        ControlId id;
        const char* className;
        DWORD style;
        DWORD exStyle;
        const char* text;
    } cases[] = {
        {kOriginalBox, "Edit", editStyle, WS_EX_CLIENTEDGE, ""},
        {kRemovalBox, "Edit", editStyle, WS_EX_CLIENTEDGE, ""},
        {kResultBox, "Edit", editStyle, WS_EX_CLIENTEDGE, ""},
        {kColumnCaption, kLabelClassName, labelStyle, 0, kColumnCaptionText},
        {kStartButton, "Button", buttonStyle, 0, kStartButtonText},
        {kFirstExample, kLabelClassName, labelStyle, 0, kFirstExampleText},
        {kSecondExample, kLabelClassName, labelStyle, 0, kSecondExampleText},
        {kThirdExample, kLabelClassName, labelStyle, 0, kThirdExampleText},
        {kSiteLink, kSiteLinkClassName, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, kSiteLinkCaption},
        {kWebPanel, kWebPanelClassName, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | WS_BORDER, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("control " + std::to_string(c.id));
        HWND made = control(c.id);
        ASSERT_NE(nullptr, made);
        EXPECT_STRCASEEQ(c.className, classOf(made).c_str());
        EXPECT_EQ(c.style, static_cast<DWORD>(GetWindowLongPtrA(made, GWL_STYLE)) & ~WS_GROUP) << std::hex;
        EXPECT_EQ(c.exStyle, static_cast<DWORD>(GetWindowLongPtrA(made, GWL_EXSTYLE)) & ~WS_EX_NOPARENTNOTIFY)
            << std::hex;
        EXPECT_EQ(visibleBytes(c.text), visibleBytes(windowText(made)));
        EXPECT_TRUE(IsWindowEnabled(made));

        const ControlRow& place = controlRow(c.id);
        RECT rect;
        GetWindowRect(made, &rect);
        // The rectangle is read as two points and moved from screen coordinates to the main
        // window's client coordinates, where the layout rows give their places.
        MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(place.x, rect.left);
        EXPECT_EQ(place.y, rect.top);
        // This is the outer size, edge included: adding the edge after creation keeps the outer
        // size and shrinks the client area.
        EXPECT_EQ(place.width, rect.right - rect.left);
        EXPECT_EQ(place.height, rect.bottom - rect.top);
        // Only the edit boxes and the button are sent WM_SETFONT; labels select the stock font
        // themselves when they paint.
        if (place.kind == ControlKind::editBox || place.kind == ControlKind::button) {
            EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)), SendMessageA(made, WM_GETFONT, 0, 0));
        }
    }
}

TEST_F(MainWindowTest, EditBoxes) {
    for (int id : {kOriginalBox, kRemovalBox, kResultBox}) {
        SCOPED_TRACE("box " + std::to_string(id));
        HWND box = control(id);
        // No limit of the box's own: the largest a multi-line box allows.
        EXPECT_GE(static_cast<DWORD>(SendMessageA(box, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEu);
        // Seeded with 1, so an EM_GETSEL that writes nothing cannot pass as a caret at 0.
        DWORD start = 1, end = 1;
        SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(0u, start);
        EXPECT_EQ(0u, end);

        // Black on white, whatever the system colours: the box's colour request.
        const ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
        // Odd colours are set first, so the checks see the handler replace them.
        SetTextColor(dc.get(), RGB(1, 2, 3));
        SetBkColor(dc.get(), RGB(4, 5, 6));
        // Sent straight to the main window, as the box itself would when painting, with the test's
        // DC in place of the box's.
        const LRESULT brush = SendMessageA(main_, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.get()),
                                           reinterpret_cast<LPARAM>(box));
        EXPECT_EQ(RGB(0, 0, 0), GetTextColor(dc.get()));
        EXPECT_EQ(RGB(255, 255, 255), GetBkColor(dc.get()));
        LOGBRUSH logBrush{};
        ASSERT_NE(0, GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof logBrush, &logBrush));
        EXPECT_EQ(static_cast<UINT>(BS_SOLID), logBrush.lbStyle);
        EXPECT_EQ(RGB(255, 255, 255), logBrush.lbColor);
    }
}

// A label drawn into a memory bitmap: button face where nothing is written,
// black text, and one band of text for each line.
struct Painted {
    int width, height;
    std::vector<COLORREF> pixels;
    // Pixels are row-major: (x, y) is at index y * width + x.
    COLORREF at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    // Counts runs of consecutive rows that hold at least one pure black pixel: dark rows 3 to 9
    // and 12 to 18 make two bands. Pixels that are not exactly black do not count.
    int textLines() const {
        int bands = 0;
        bool inBand = false;
        for (int y = 0; y < height; ++y) {
            bool dark = false;
            for (int x = 0; x < width && !dark; ++x) dark = at(x, y) == RGB(0, 0, 0);
            if (dark && !inBand) ++bands;
            inBand = dark;
        }
        return bands;
    }
};

Painted paintLabelToBitmap(const char* text, int width, int height, bool singleLine) {
    const MemoryPicture picture(width, height);
    const RECT client{0, 0, width, height};
    paintLabel(picture.dc(), client, client, text, singleLine);
    return Painted{width, height, picture.colours()};
}

TEST(Label, PaintsTextOnButtonFace) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const struct {
        const char* text;
        int width, height;
        bool singleLine;
        int lines;
    } cases[] = {
        {kColumnCaptionText, 352, 24, true, 1},
        {kFirstExampleText, 88, 64, false, 5},
        {kSecondExampleText, 88, 64, false, 3},
        {kThirdExampleText, 88, 64, false, 3},
        {"", 88, 64, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(visibleBytes(c.text));
        const Painted painted = paintLabelToBitmap(c.text, c.width, c.height, c.singleLine);
        // The bottom-right corner is expected to stay free of text, so it shows only the fill.
        EXPECT_EQ(face, painted.at(c.width - 1, c.height - 1)) << "button face where nothing is written";
        EXPECT_EQ(c.lines, painted.textLines()) << "lines of text drawn";
    }
}

TEST_F(MainWindowTest, TabWalksTheRingBothWays) {
    // The walk starts from the original box, where the focus is after loading. The order follows
    // kControls but skips the labels and the site link, which have no WS_TABSTOP, and it wraps
    // after the web panel.
    const int forward[] = {kOriginalBox, kRemovalBox, kResultBox, kStartButton, kWebPanel, kOriginalBox};
    for (std::size_t i = 0; i + 1 < std::size(forward); ++i) {
        press(VK_TAB);
        EXPECT_TRUE(pumpUntil([&] { return focusIsIn(forward[i + 1]); }))
            << "Tab from control " << forward[i] << " should reach " << forward[i + 1];
    }
    const int backward[] = {kOriginalBox, kWebPanel, kStartButton, kResultBox, kRemovalBox, kOriginalBox};
    for (std::size_t i = 0; i + 1 < std::size(backward); ++i) {
        press(VK_TAB, true);
        EXPECT_TRUE(pumpUntil([&] { return focusIsIn(backward[i + 1]); }))
            << "Shift+Tab from control " << backward[i] << " should reach " << backward[i + 1];
    }
    // The boxes stay empty, which shows that no Tab reached a multi-line box as a typed character
    // instead of moving the focus.
    for (int id : {kOriginalBox, kRemovalBox, kResultBox}) {
        EXPECT_EQ("", windowText(control(id))) << "a Tab reached box " << id;
    }
}

TEST_F(MainWindowTest, TabSkipsTheDisabledButton) {
    // moveFocusAlongRing leaves disabled controls out, so Tab goes from the result box straight to
    // the web panel, and Shift+Tab comes back past the button.
    EnableWindow(control(kStartButton), FALSE);
    focus(kResultBox);
    press(VK_TAB);
    EXPECT_TRUE(pumpUntil([&] { return focusIsIn(kWebPanel); }));
    press(VK_TAB, true);
    EXPECT_TRUE(pumpUntil([&] { return GetFocus() == control(kResultBox); }));
}

TEST_F(MainWindowTest, EnterInsertsALineBreakInEveryBox) {
    for (int id : {kOriginalBox, kRemovalBox, kResultBox}) {
        focus(id);
        // ES_WANTRETURN makes Enter insert a line break, which the box stores as a carriage return
        // and a line feed.
        press(VK_RETURN);
        EXPECT_TRUE(pumpUntil([&] { return windowText(control(id)) == "\r\n"; })) << "box " << id << ": " << visibleBytes(windowText(control(id)));
        EXPECT_EQ(control(id), GetFocus()) << "Enter moved the focus";
    }
}

// Keys are handled in the order they come: once a later key has shown its
// effect, the ones before it have had theirs.
TEST_F(MainWindowTest, StartButtonKeys) {
    focus(kStartButton);
    press(VK_RETURN);
    press(VK_ESCAPE);
    press(VK_F1);
    // Moves the focus away, so reaching the web panel shows that the three keys before it were
    // handled.
    press(VK_TAB);
    ASSERT_TRUE(pumpUntil([&] { return focusIsIn(kWebPanel); })) << "the Tab after the keys never arrived";
    EXPECT_EQ(0, g_observed.clicks) << "Enter, Esc and F1 must not click the button";
    focus(kStartButton);
    press(VK_SPACE);
    press(VK_TAB);
    ASSERT_TRUE(pumpUntil([&] { return focusIsIn(kWebPanel); })) << "the Tab after Space never arrived";
    EXPECT_EQ(1, g_observed.clicks) << "Space clicks the focused button, once";
}

TEST_F(MainWindowTest, EscapeAndF1LeaveTheWindowAlone) {
    focus(kOriginalBox);
    press(VK_ESCAPE);
    press(VK_F1);
    // The letter is the marker; it arrives in the box as "a" because it is pressed without Shift.
    press('A');
    ASSERT_TRUE(pumpUntil([&] { return windowText(control(kOriginalBox)) == "a"; }))
        << "the letter after the keys never arrived: " << visibleBytes(windowText(control(kOriginalBox)));
    EXPECT_TRUE(IsWindow(main_));
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_EQ(main_, GetForegroundWindow()) << "no other window (help) came up";
}

TEST_F(MainWindowTest, FocusComesBackAfterDeactivation) {
    focus(kResultBox);
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, other);
    // Deactivating the main window makes onActivate save the control that has the focus.
    SetForegroundWindow(other);
    ASSERT_TRUE(pumpUntil([&] { return GetForegroundWindow() == other; }));
    SetForegroundWindow(main_);
    // Reactivation restores the saved result box, not the original box that a window with no saved
    // focus would get.
    EXPECT_TRUE(pumpUntil([&] { return GetForegroundWindow() == main_ && GetFocus() == control(kResultBox); }))
        << "focus went back to the wrong control";
    DestroyWindow(other);
}

}  // namespace
