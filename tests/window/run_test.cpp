// Runs started by the user's own gesture in a real window: the result box
// fills at its end, the button is disabled for the run, the window goes on
// serving input meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "handlers.h"
#include "layout.h"
#include "main_window.h"
#include "pump.h"
#include "run_control.h"
#include "support/removal_cases.h"
#include "support/test_fatal_error.h"
#include "support/visible_bytes.h"
#include "support/window_input.h"

namespace {

// How long a run may take before a test gives up on it.
constexpr DWORD kRunBound = 60000;

// The Start button's enable and disable notifications, in order.
std::vector<bool> g_enableSequence;
WNDPROC g_buttonProcedure = nullptr;

LRESULT CALLBACK recordingButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENABLE) g_enableSequence.push_back(wParam != FALSE);
    return CallWindowProcA(g_buttonProcedure, button, message, wParam, lParam);
}

// Appends the result box has taken since it last painted.
int g_unpaintedAppends = 0;
WNDPROC g_resultProcedure = nullptr;

LRESULT CALLBACK recordingResultProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == EM_REPLACESEL) ++g_unpaintedAppends;
    if (message == WM_PAINT) g_unpaintedAppends = 0;
    return CallWindowProcA(g_resultProcedure, box, message, wParam, lParam);
}

int g_runsStarted = 0;
void runStarted() {
    ++g_runsStarted;
    onStartClicked();
}

class RunTest : public testing::Test {
protected:
    void SetUp() override {
        g_enableSequence.clear();
        g_runsStarted = 0;
        ASSERT_TRUE(loadMainWindow(WindowHandlers{nullptr, runStarted}));
        main_ = mainWindow();
        SetForegroundWindow(main_);
        ASSERT_TRUE(pumpUntil([&] { return GetForegroundWindow() == main_ && GetFocus() != nullptr; }, 5000));
        g_buttonProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            button(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingButtonProcedure)));
    }
    void TearDown() override {
        if (IsWindow(main_)) DestroyWindow(main_);
        pumpUntil([] { return false; }, 50);
    }

    HWND box(int id) const { return GetDlgItem(main_, id); }
    HWND button() const { return GetDlgItem(main_, kStartButton); }

    // Presses Space on the focused Start button and waits for the run to end.
    void runBySpace() {
        SetFocus(button());
        ASSERT_TRUE(pumpUntil([&] { return GetFocus() == button(); }, 5000));
        const std::size_t before = g_enableSequence.size();
        ASSERT_TRUE(pressKey(VK_SPACE));
        ASSERT_TRUE(pumpUntil([&] { return g_enableSequence.size() >= before + 2; }, kRunBound))
            << "the run never ended (button enable notifications: " << g_enableSequence.size() - before << ")";
        EXPECT_EQ((std::vector<bool>{false, true}),
                  std::vector<bool>(g_enableSequence.begin() + static_cast<long>(before), g_enableSequence.end()));
    }

    HWND main_ = nullptr;
};

// The removal rule, as every way of running it must follow it: each case
// appended to an empty result box.
TEST_F(RunTest, ResultBoxReceivesTheRemainingLines) {
    ASSERT_EQ(936u, GetACP()) << "the cases are for code page 936";
    for (const RemovalCase& c : kRemovalCases) {
        SCOPED_TRACE(c.name);
        SetWindowTextA(box(kOriginalBox), c.original);
        SetWindowTextA(box(kRemovalBox), c.removal);
        SetWindowTextA(box(kResultBox), "");
        runBySpace();
        EXPECT_EQ(visibleBytes(c.result), visibleBytes(windowText(box(kResultBox))));
        EXPECT_EQ(visibleBytes(c.original), visibleBytes(windowText(box(kOriginalBox)))) << "the inputs stay as they were";
    }
}

// The result box is never cleared: a run appends to what it holds, and its
// first piece starts a line of its own.
TEST_F(RunTest, ResultBoxTextIsContinuedOnANewLine) {
    const struct {
        const char* name;
        const char* original;
        const char* removal;
        const char* resultBefore;
        const char* resultAfter;
    } cases[] = {
        {"text without a final break gets one", "11111\r\n22222", "22222", "x", "x\r\n11111\r\n"},
        {"text with a final break is kept", "b", "", "a\r\n", "a\r\nb"},
        {"a kept empty first line goes below the text", "\r\nb", "", "x", "x\r\n\r\nb"},
        {"a run that keeps nothing appends nothing", "a", "a", "x", "x"},
        {"a run that keeps only an empty last line appends nothing", "a\r\n\r\n", "a", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowTextA(box(kOriginalBox), c.original);
        SetWindowTextA(box(kRemovalBox), c.removal);
        SetWindowTextA(box(kResultBox), c.resultBefore);
        runBySpace();
        EXPECT_EQ(visibleBytes(c.resultAfter), visibleBytes(windowText(box(kResultBox))));
    }
}

// Run after run on the same input: each run's lines follow the last run's,
// and no line of the box is made of two runs' lines.
TEST_F(RunTest, RunsInARowNeverShareALine) {
    const struct {
        const char* name;
        const char* original;
        const char* removal;
        const char* oneRun;       // what one run gives in an empty box
        const char* betweenRuns;  // what goes between two runs' output
    } cases[] = {
        {"the window's example", "11111\r\n22222\r\n33333\r\n44444", "22222\r\n33333\r\n", "11111\r\n44444",
         "\r\n"},
        {"output that ends with a break", "11111\r\n22222", "22222", "11111\r\n", ""},
    };
    for (const auto& c : cases) {
        for (const int runs : {2, 30}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(runs) + " runs");
            SetWindowTextA(box(kOriginalBox), c.original);
            SetWindowTextA(box(kRemovalBox), c.removal);
            SetWindowTextA(box(kResultBox), "");
            std::string expected;
            for (int run = 0; run < runs; ++run) {
                runBySpace();
                if (run > 0) expected += c.betweenRuns;
                expected += c.oneRun;
                if (run == 0) ASSERT_EQ(visibleBytes(expected), visibleBytes(windowText(box(kResultBox))));
            }
            EXPECT_EQ(visibleBytes(expected), visibleBytes(windowText(box(kResultBox))));
        }
    }
}

// The box is not painted after every piece of a fast run, but the last
// pieces must show once the run is over.
TEST_F(RunTest, TheResultBoxShowsTheLastPieces) {
    g_resultProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        box(kResultBox), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingResultProcedure)));
    std::string original;
    for (int i = 0; i < 3000; ++i) original += std::to_string(i) + "\r\n";
    SetWindowTextA(box(kOriginalBox), original.c_str());
    runBySpace();
    EXPECT_TRUE(pumpUntil([] { return g_unpaintedAppends == 0; }, 10000))
        << g_unpaintedAppends << " appended pieces never painted";
}

// How many handles this process holds open: every value a handle can take
// up to a bound, asked of the system one by one. (Wine's GetProcessHandleCount
// answers 0 whatever is open.)
int openHandleCount() {
    int open = 0;
    for (std::uintptr_t value = 4; value < 65536; value += 4) {
        DWORD flags = 0;
        open += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE;
    }
    return open;
}

// Nobody waits for a run, so its thread's handle is closed at once: runs
// leave no handle behind once their threads have ended.
TEST_F(RunTest, RunsLeaveNoHandleBehind) {
    SetWindowTextA(box(kOriginalBox), "a\r\nb");
    runBySpace();  // the first run binds the thread-start function
    const int before = openHandleCount();
    constexpr int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) runBySpace();
    int after = 0;
    EXPECT_TRUE(pumpUntil([&] { return (after = openHandleCount()) <= before; }, 10000))
        << "open handles: " << before << " before " << kRuns << " runs, " << after << " after";
}

TEST_F(RunTest, ResultBeyondTheBoxLimitDoesNotStopTheRun) {
    SendMessageA(box(kResultBox), EM_LIMITTEXT, 8, 0);
    SetWindowTextA(box(kOriginalBox), "11111\r\n22222\r\n33333\r\n44444");
    runBySpace();  // ends, with the button enabled again
    EXPECT_LE(windowText(box(kResultBox)).size(), 8u);
}

// Input given while a run waits for the window's thread: it holds the piece
// being appended, so it cannot reach its end until the input is handled.
// Given at every g_waitEvery-th piece.
std::function<void()> g_whileARunWaits;
int g_piecesTaken = 0;
int g_waitEvery = 10;
WNDPROC g_mainProcedure = nullptr;

LRESULT CALLBACK holdingMainProcedure(HWND main, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAppendToResultMessage && g_whileARunWaits && ++g_piecesTaken % g_waitEvery == 0) g_whileARunWaits();
    return CallWindowProcA(g_mainProcedure, main, message, wParam, lParam);
}

int typedLetters(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), 'z')); }

// The user acts during a run: clicks into the result box, types there, and
// clicks the disabled button. Every piece must still land at the end, in
// order, and only one run must happen. The input is given while the run waits
// for its next piece to be taken, so each click on the button surely lands
// while the run goes on.
TEST_F(RunTest, UserInputDuringARunNeverSplitsThePieces) {
    std::string original;
    std::string expected;
    constexpr int kLines = 6000;
    for (int i = 0; i < kLines; ++i) {
        const std::string line = std::to_string(100000 + i);
        original += line + "\r\n";
        if (i % 3 != 0) expected += line + "\r\n";
    }
    std::string removal;
    for (int i = 0; i < kLines; i += 3) removal += std::to_string(100000 + i) + "\r\n";
    expected.resize(expected.size() - 2);  // the original's last line is kept and carries no break
    SetWindowTextA(box(kOriginalBox), original.c_str());
    SetWindowTextA(box(kRemovalBox), removal.c_str());

    constexpr int kRounds = 40;
    int rounds = 0;
    int clicksOnDisabledButton = 0;
    std::vector<std::string> problems;
    g_piecesTaken = 0;
    g_waitEvery = 10;
    bool giving = false;  // a second run, were one started, must not give input of its own
    g_whileARunWaits = [&] {
        if (giving || rounds == kRounds || !problems.empty()) return;
        giving = true;
        const int typedBefore = typedLetters(windowText(box(kResultBox)));
        // The caret goes up into the text; alternate places, so no two clicks
        // make a double click (which would select a word for the typing to replace).
        clickAt(box(kResultBox), POINT{5, rounds % 2 ? 5 : 60});
        if (rounds % 4 == 0) {
            clickAt(button(), POINT{40, 100});
            ++clicksOnDisabledButton;
        }
        pressKey('Z');
        // Input is handled in order: once the letter shows, the clicks are done with.
        if (!pumpUntil([&] { return typedLetters(windowText(box(kResultBox))) == typedBefore + 1; }, 10000)) {
            problems.push_back("round " + std::to_string(rounds) + ": the typing never reached the box");
        }
        if (IsWindowEnabled(button()) || g_runsStarted != 1) {
            problems.push_back("round " + std::to_string(rounds) + ": the button was enabled or a run started");
        }
        ++rounds;
        giving = false;
    };
    g_mainProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(main_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(holdingMainProcedure)));

    ASSERT_TRUE(clickAt(button(), POINT{40, 100}));
    const bool ended = pumpUntil([&] { return g_enableSequence.size() >= 2 || !problems.empty(); }, kRunBound);
    g_whileARunWaits = nullptr;
    ASSERT_EQ(std::vector<std::string>{}, problems);
    ASSERT_TRUE(ended) << "the run never ended (runs started: " << g_runsStarted << ")";

    EXPECT_EQ(kRounds, rounds);
    EXPECT_EQ(kRounds / 4, clicksOnDisabledButton);
    const std::string result = windowText(box(kResultBox));
    EXPECT_EQ(kRounds, typedLetters(result));
    std::string withoutTyping = result;
    std::erase(withoutTyping, 'z');
    EXPECT_EQ(expected.size(), withoutTyping.size()) << "one run, every piece once";
    EXPECT_TRUE(withoutTyping == expected) << "pieces out of place";
    EXPECT_EQ(1, g_runsStarted);
    EXPECT_EQ((std::vector<bool>{false, true}), g_enableSequence);
}

// The line break that puts a run below the box's text goes in with the run's
// first piece: a letter typed at the end of the box while the run waits at
// each piece lands before the break or behind a piece, never between the
// break and the piece.
TEST_F(RunTest, TypingDuringARunNeverComesBetweenTheBreakAndTheFirstPiece) {
    SetWindowTextA(box(kOriginalBox), "11111\r\n22222\r\n33333\r\n44444");
    SetWindowTextA(box(kRemovalBox), "22222\r\n33333\r\n");
    SetWindowTextA(box(kResultBox), "x");
    std::vector<std::string> problems;
    g_piecesTaken = 0;
    g_waitEvery = 1;
    g_whileARunWaits = [&] {
        HWND result = box(kResultBox);
        const int typedBefore = typedLetters(windowText(result));
        SetFocus(result);
        const int end = GetWindowTextLengthA(result);
        SendMessageA(result, EM_SETSEL, end, end);
        pressKey('Z');
        if (!pumpUntil([&] { return typedLetters(windowText(result)) == typedBefore + 1; }, 10000)) {
            problems.push_back("the typing never reached the box");
        }
    };
    g_mainProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(main_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(holdingMainProcedure)));

    ASSERT_TRUE(clickAt(button(), POINT{40, 100}));
    const bool ended = pumpUntil([&] { return g_enableSequence.size() >= 2; }, kRunBound);
    g_whileARunWaits = nullptr;
    ASSERT_TRUE(ended) << "the run never ended";
    EXPECT_EQ(std::vector<std::string>{}, problems);
    EXPECT_EQ(visibleBytes("xz\r\n11111\r\nz44444"), visibleBytes(windowText(box(kResultBox))));
}

// Started under another locale (see CMakeLists.txt), the split follows the
// code page: in 1252 an accented letter is one byte and its line ends at CR LF.
TEST_F(RunTest, SplitFollowsTheActiveCodePage) {
    const char* expectedCodePage = std::getenv("KORVEL_EXPECT_ACP");
    if (!expectedCodePage) GTEST_SKIP() << "runs as a test of its own, under code page 1252";
    ASSERT_EQ(static_cast<UINT>(std::atoi(expectedCodePage)), GetACP());
    SetWindowTextA(box(kOriginalBox), "caf\xE9\r\nb\r\nc");
    SetWindowTextA(box(kRemovalBox), "b");
    runBySpace();
    // In 1252, 0xE9 is é, a whole character: the CR LF after it is a break.
    EXPECT_EQ(visibleBytes("caf\xE9\r\nc"), visibleBytes(windowText(box(kResultBox))));
}

}  // namespace

namespace {

// Once the window is gone, reading or appending is a fatal error with its own
// message; enabling or disabling does nothing.
TEST(RunControlDeathTest, AfterTheWindowIsGone) {
    ASSERT_EQ(nullptr, mainWindow());
    setDisabled(kStartButton, true);
    setDisabled(kStartButton, false);
    EXPECT_EXIT(readText(kOriginalBox), testing::ExitedWithCode(kFatalErrorExitCode), "fatalError 0 D6B8B6A8B4B0BFDAC9D0CEB4D4D8C8EB");
    EXPECT_EXIT(appendText("x"), testing::ExitedWithCode(kFatalErrorExitCode),
                "fatalError 0 D6B8B6A8B4B0BFDABBF2B4B0BFDAD7E9BCFEB2BBB4E6D4DABBF2C9D0CEB4D4D8C8EB");
}

}  // namespace
