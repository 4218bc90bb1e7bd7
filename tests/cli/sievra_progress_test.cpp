// sievra's progress line as a user meets it: drawn on standard error only
// when that is a terminal and --quiet is not given, cleared before the
// program ends, never mixed into the output. Standard error is a
// pseudo-terminal here, so POSIX only.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/terminal_row.h"
#include "support/visible_bytes.h"

namespace fs = std::filesystem;

namespace {

std::string sievraPath;

constexpr std::chrono::seconds kProgressBound{30};
// Longer than the silent first second plus a redraw or two: a progress line
// that should not be there has had its chance to appear.
constexpr std::chrono::seconds kAbsenceWait{2};

// The original arrives in two parts; the run's reading of it stays open in between.
constexpr char kFirstPart[] = "keep1\r\ndrop\r\nkeep2\r\n";
constexpr char kLastPart[] = "drop\r\nkeep3";
constexpr char kKept[] = "keep1\r\nkeep2\r\nkeep3";

bool showsProgress(const std::string& terminal) { return terminal.find("lines/s") != std::string::npos; }
bool showsAPace(const std::string& terminal) { return terminal.find("/s") != std::string::npos; }

// The program draws nothing during the first second of its own clock.
constexpr std::chrono::seconds kSilentStart{1};

// What the terminal shows after the last carriage return: the line the cursor is on.
bool lastLineBlank(const std::string& terminal) {
    const std::size_t lastReturn = terminal.rfind('\r');
    const std::size_t from = lastReturn == std::string::npos ? 0 : lastReturn + 1;
    return terminal.find_first_not_of(' ', from) == std::string::npos;
}

class SievraProgress : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        dir_ = fs::temp_directory_path() /
               ("sievra-progress-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directories(dir_)) << dir_;
        removalPath_ = (dir_ / "removal.txt").string();
        std::ofstream(removalPath_, std::ios::binary) << "drop\r\n";
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
    std::string removalPath_;
};

TEST_F(SievraProgress, ShownOnlyOnATerminalAndClearedAtTheEnd) {
    const struct {
        const char* name;
        bool terminal;
        std::vector<std::string> flags;
        bool progress;
    } cases[] = {
        {"terminal", true, {}, true},
        {"terminal, --quiet", true, {"--quiet"}, false},
        {"pipe", false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions options;
        options.arguments = c.flags;
        options.arguments.push_back("-");
        options.arguments.push_back(removalPath_);
        options.inputKind = StandardInput::interactive;
        options.errorToTerminal = c.terminal;
        ChildProcess child(sievraPath, options);
        ASSERT_EQ("", child.startError());

        ASSERT_TRUE(child.writeInput(kFirstPart));
        if (c.progress) {
            const bool shown = child.waitForError(showsProgress, kProgressBound);
            const std::string terminal = child.errorSoFar();
            EXPECT_TRUE(shown) << "terminal so far: " << visibleBytes(terminal);
            EXPECT_EQ(std::string::npos, terminal.find('\n')) << visibleBytes(terminal);
        } else {
            // Only absence is shown by waiting: a right program cannot fail this.
            std::this_thread::sleep_for(kAbsenceWait);
            EXPECT_EQ("", child.errorSoFar());
        }
        ASSERT_TRUE(child.writeInput(kLastPart));
        child.closeInput();

        const ChildResult result = child.wait();
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(0, result.exitCode) << visibleBytes(result.err);
        EXPECT_EQ(visibleBytes(kKept), visibleBytes(result.out));
        if (c.progress) {
            EXPECT_EQ(std::string::npos, result.err.find('\n')) << visibleBytes(result.err);
            EXPECT_TRUE(lastLineBlank(result.err)) << visibleBytes(result.err);
            // Every column any line reached is blank again, the cursor at the row's start.
            TerminalRow row;
            row.show(result.err);
            EXPECT_EQ(std::string(row.cells.size(), ' '), row.cells) << visibleBytes(result.err);
            EXPECT_EQ(0u, row.cursor);
        } else {
            EXPECT_EQ("", result.err);
        }
    }
}

// A terminal that shows the output too gets no progress line: it would
// overwrite the lines kept.
TEST_F(SievraProgress, NeverDrawnOverTheOutput) {
    ChildOptions options;
    options.arguments = {"-", removalPath_};
    options.inputKind = StandardInput::interactive;
    options.errorToTerminal = true;
    options.output = StandardOutput::errorTerminal;
    ChildProcess child(sievraPath, options);
    ASSERT_EQ("", child.startError());
    ASSERT_TRUE(child.writeInput(kFirstPart));
    const bool keptShown = child.waitForError(
        [](const std::string& terminal) { return terminal.find("keep2") != std::string::npos; }, kProgressBound);
    EXPECT_TRUE(keptShown) << visibleBytes(child.errorSoFar());
    // Only absence is shown by waiting: a right program cannot fail this.
    std::this_thread::sleep_for(kAbsenceWait);
    EXPECT_EQ(std::string::npos, child.errorSoFar().find("sievra")) << visibleBytes(child.errorSoFar());
    ASSERT_TRUE(child.writeInput(kLastPart));
    child.closeInput();
    const ChildResult result = child.wait();
    EXPECT_EQ(0, result.exitCode) << visibleBytes(result.err);
    EXPECT_EQ(std::string::npos, result.err.find("sievra")) << visibleBytes(result.err);
    EXPECT_NE(std::string::npos, result.err.find("keep3")) << visibleBytes(result.err);
}

// Nothing is drawn before the run has lasted a second, though its input
// came at once: the moment taken before the program starts is earlier than
// its own clock's start, so whatever arrives less than a second after it
// came too early.
TEST_F(SievraProgress, NothingIsDrawnInTheFirstSecond) {
    ChildOptions options;
    options.arguments = {"-", removalPath_};
    options.inputKind = StandardInput::interactive;
    options.errorToTerminal = true;
    const auto beforeStart = std::chrono::steady_clock::now();
    ChildProcess child(sievraPath, options);
    ASSERT_EQ("", child.startError());
    ASSERT_TRUE(child.writeInput(kFirstPart));

    const auto drawnSoFar = [](const std::string& terminal) { return !terminal.empty(); };
    const auto silenceEnds = beforeStart + kSilentStart;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(silenceEnds - std::chrono::steady_clock::now());
    const bool drawn = left.count() > 0 && child.waitForError(drawnSoFar, left);
    // Seen before the second was over: drawn before it too.
    if (drawn && std::chrono::steady_clock::now() < silenceEnds) {
        ADD_FAILURE() << "drawn within the first second: " << visibleBytes(child.errorSoFar());
    }
    // It does come, all the same.
    EXPECT_TRUE(child.waitForError(showsAPace, kProgressBound)) << visibleBytes(child.errorSoFar());

    ASSERT_TRUE(child.writeInput(kLastPart));
    child.closeInput();
    const ChildResult result = child.wait();
    EXPECT_EQ(0, result.exitCode) << visibleBytes(result.err);
    EXPECT_EQ(visibleBytes(kKept), visibleBytes(result.out));
}

// An original whose name would not leave the line room for its figures is
// called "the original" there; the line stays within the terminal's width
// less its last column. The original is a named pipe, so the run lasts
// until the test ends it.
TEST_F(SievraProgress, ALongNameGivesWay) {
    const std::string name = "an original list whose name is far too long for one line of progress.txt";
    const std::string originalPath = (dir_ / name).string();
    ASSERT_EQ(0, mkfifo(originalPath.c_str(), 0600)) << originalPath;

    ChildOptions options;
    options.arguments = {originalPath, removalPath_};
    options.errorToTerminal = true;
    ChildProcess child(sievraPath, options);
    ASSERT_EQ("", child.startError());

    // The write end opens once the program has opened the pipe to read.
    int fifo = -1;
    const auto giveUp = std::chrono::steady_clock::now() + kProgressBound;
    while ((fifo = open(originalPath.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fifo, 0) << "the program never opened " << originalPath;
    ASSERT_EQ(0, fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK));
    const auto writeAll = [fifo](const std::string& bytes) {
        return write(fifo, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    };
    ASSERT_TRUE(writeAll(kFirstPart));

    const bool shown = child.waitForError(showsAPace, kProgressBound);
    const std::string terminal = child.errorSoFar();
    EXPECT_TRUE(shown) << visibleBytes(terminal);
    TerminalRow row;
    row.show(terminal);
    EXPECT_TRUE(row.text().starts_with("sievra: the original: ")) << visibleBytes(terminal);
    EXPECT_EQ(std::string::npos, terminal.find("far too long")) << visibleBytes(terminal);

    EXPECT_TRUE(writeAll(kLastPart));
    close(fifo);
    const ChildResult result = child.wait();
    EXPECT_EQ(0, result.exitCode) << visibleBytes(result.err);
    EXPECT_EQ(visibleBytes(kKept), visibleBytes(result.out));
    row = TerminalRow();
    row.show(result.err);
    EXPECT_LT(row.cells.size(), 80u) << "wider than the terminal less its last column: " << visibleBytes(result.err);
    EXPECT_EQ(std::string(row.cells.size(), ' '), row.cells) << visibleBytes(result.err);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sievra_progress_tests [GoogleTest options] PATH-OF-SIEVRA\n");
        return 2;
    }
    sievraPath = argv[1];
    return RUN_ALL_TESTS();
}
