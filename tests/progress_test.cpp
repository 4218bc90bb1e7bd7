// The progress line's text and the bytes that draw it, without a terminal or
// a clock: runs of an hour and more, and every width of line, at once. The
// line as a whole process draws it on a terminal is tested in
// cli/sievra_progress_test.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "progress.h"
#include "support/terminal_row.h"
#include "support/visible_bytes.h"

namespace {

// A file's name as messages show it: `letters` letters, quoted. (Appended,
// not added: GCC 12 misreads "'" + a string as an overlapping copy.)
std::string quotedName(std::size_t letters) {
    std::string name = "'";
    name.append(letters, 'n');
    name += '\'';
    return name;
}

TEST(ProgressText, Durations) {
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        {0, "0:00"},          {0.49, "0:00"},        {0.5, "0:01"},          {59, "0:59"},
        {59.5, "1:00"},       {61, "1:01"},          {600, "10:00"},         {3599, "59:59"},
        {3599.49, "59:59"},   {3599.5, "1:00:00"},   {3600, "1:00:00"},      {3661, "1:01:01"},
        {36000, "10:00:00"},  {359999, "99:59:59"},  {359999.6, "99:59:59"}, {360000, "99:59:59"},
        {1e18, "99:59:59"},   {std::numeric_limits<double>::infinity(), "99:59:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, progressDuration(c.seconds)) << c.seconds << " s";
}

TEST(ProgressText, Counts) {
    const struct {
        std::uint64_t value;
        const char* shown;
    } cases[] = {
        {0, "0 lines"},
        {1, "1 line"},
        {2, "2 lines"},
        {999, "999 lines"},
        {1000, "1.0 k lines"},
        {12345, "12.3 k lines"},
        {99949, "99.9 k lines"},
        {99950, "100 k lines"},
        {999499, "999 k lines"},
        {999500, "1.0 M lines"},
        {std::numeric_limits<std::uint64_t>::max(), "18.4 E lines"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, progressCount(c.value, "line", "lines")) << c.value;
}

TEST(ProgressText, Names) {
    const std::string usual = quotedName(28);  // a path such as '/home/ann/lists/customers.txt'
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"standard input", "standard input"},
        {"'o.txt'", "'o.txt'"},
        {usual, usual},
        {quotedName(60), "the original"},
        {"'\xE5\x90\x8D\xE5\x8D\x95.txt'", "'\xE5\x90\x8D\xE5\x8D\x95.txt'"},  // bytes from 0x80 up are no control bytes
        {"'a\tb'", "the original"},
        {"'\x1B[2Jx'", "the original"},
        {"'a\rb'", "the original"},
    };
    for (const auto& c : cases) EXPECT_EQ(visibleBytes(c.shown), visibleBytes(progressName(c.name))) << visibleBytes(c.name);
}

TEST(ProgressText, Lines) {
    const struct {
        const char* name;
        std::string line;
        const char* expected;
    } cases[] = {
        {"a pipe, one line in a second", originalProgressLine("standard input", 6, 0, 1, 1.0),
         "sievra: standard input: 1 line, 1 line/s"},
        {"a pipe, nothing yet", originalProgressLine("standard input", 0, 0, 0, 0.0),
         "sievra: standard input: 0 lines, 0 lines/s"},
        {"a file, an hour left", originalProgressLine("'o.txt'", 1000, 2000, 3600, 3600.0),
         "sievra: 'o.txt': 50%, 1 line/s, 1:00:00 left"},
        {"a file, nothing read yet", originalProgressLine("'o.txt'", 0, 2000, 0, 0.5), "sievra: 'o.txt': 0%, 0 lines/s"},
        {"a file of one byte", originalProgressLine("'o.txt'", 0, 1, 0, 0.5), "sievra: 'o.txt': 0%, 0 lines/s"},
        {"a file read whole", originalProgressLine("'o.txt'", 2000, 2000, 2600, 2.0),
         "sievra: 'o.txt': 100%, 1.3 k lines/s, 0:00 left"},
        {"a file that grew", originalProgressLine("'o.txt'", 3000, 2000, 10, 10.0),
         "sievra: 'o.txt': 100%, 1 line/s, 0:00 left"},
        {"removal lists of known size", removalProgressLine(250, 1000), "sievra: reading the removal lists: 25%"},
        {"removal lists from a pipe", removalProgressLine(1, 0), "sievra: reading the removal lists: 1 byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.line) << c.name;
}

// The longest name that is shown, with the widest figures: the line is
// whole, never cut by the guard, and leaves the last column free. Longer
// names give way.
TEST(ProgressText, TheWidestLineFits) {
    std::size_t shownUpTo = 0;  // names of 1 to this many letters are shown
    for (std::size_t letters = 1; letters <= 100; ++letters) {
        const std::string name = quotedName(letters);
        if (progressName(name) != name) continue;
        EXPECT_EQ(shownUpTo + 1, letters) << "a shorter name gave way";
        shownUpTo = letters;
    }
    const std::string longest = quotedName(shownUpTo);
    ASSERT_GE(longest.size(), 30u);
    const std::uint64_t size = 1000000;
    for (const std::uint64_t bytes : {std::uint64_t{1}, std::uint64_t{990000}, size}) {
        for (const std::uint64_t linesPerSecond : {999u, 999499u, 99949999u}) {
            for (const double seconds : {1.0, 3600.0, 1e8}) {
                const auto lines = static_cast<std::uint64_t>(static_cast<double>(linesPerSecond) * seconds);
                const std::string line = originalProgressLine(longest, bytes, size, lines, seconds);
                SCOPED_TRACE(line);
                EXPECT_LE(line.size(), kWidestProgressLine);
                EXPECT_TRUE(line.ends_with(" left")) << "cut short";
            }
        }
    }
    const std::string pipeLine = originalProgressLine(longest, 1, 0, 999499999, 10.0);
    EXPECT_LE(pipeLine.size(), kWidestProgressLine);
    EXPECT_TRUE(pipeLine.ends_with("99.9 M lines/s")) << pipeLine;
}

// Lines drawn one over another, then cleared, as a terminal shows them: each
// redraw leaves only its own text, and the clearing blanks every column that
// any line drawn reached, leaving the cursor at the row's start.
TEST(ProgressText, RedrawsAndClearingLeaveNothingBehind) {
    const std::vector<std::vector<std::string>> sequences = {
        {"x"},
        {"sievra: 'o.txt': 50%, 1.3 k lines/s, 1:00:00 left"},
        {"a longer line than the next", "short"},
        {"short", "a longer line than the last"},
        {"the longest line of the three", "a middling line", "short"},
        {"one", "one", "two"},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.front());
        TerminalRow row;
        std::string drawn;
        for (const std::string& text : sequence) {
            row.show(progressRedraw(drawn, text));
            drawn = text;
            EXPECT_EQ(text, row.text());
        }
        row.show(progressClearing(drawn));
        EXPECT_EQ(std::string(row.cells.size(), ' '), row.cells);
        EXPECT_EQ(0u, row.cursor);
        EXPECT_FALSE(row.otherControlBytes);
    }
    EXPECT_EQ("", progressClearing(""));
}

}  // namespace
