// The sievra executable as a user meets it: arguments, files, standard
// streams, exit status. Every case starts the built program as a child.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/child_process.h"
#include "support/removal_cases.h"
#include "support/visible_bytes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Set once in main, before any test runs, from the last command-line argument after programPath
// has adjusted it. Every run() and runChild call in the tests starts the program at this path.
std::string sievraPath;

// The byte-order mark the cases put before a file's first line. As the cases below show, the
// program writes an original's mark through to the output and drops a removal list's.
constexpr char kMark[] = "\xEF\xBB\xBF";

// Counts LF bytes only, so a text without a final LF counts one line short. The tests use it to
// check that standard error holds exactly one message ending in LF.
std::size_t lineCount(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) count += c == '\n';
    return count;
}

// The lines of a program's standard error, without their line ends (CR LF
// on Windows, whose C runtime writes it in text mode).
std::vector<std::string> linesOf(const std::string& text) {
    // A final LF adds no empty last line, because the loop stops once start reaches the text's
    // size. Some examples: "x\r\ny" gives {"x", "y"}, "a\n\n" gives {"a", ""}, and an empty text
    // gives no lines at all.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t lineEnd = end;
        // Only the one CR just before the LF is taken off. "a\r\r\n" gives "a\r", so a stray CR
        // inside a message still shows in a comparison.
        if (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
        lines.push_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
    return lines;
}

// compare clamps the length to the text, so a text shorter than the prefix compares unequal and
// does not throw. An empty prefix matches any text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A successful run with options: ORIGINAL and REMOVAL written to files,
// standard output expected exactly.
struct FlaggedCase {
    // Names the case in SCOPED_TRACE, so a failure inside expectEach says which row it came from.
    const char* name;
    // These options go before the two file operands, in the order given. Where an option is given
    // twice, the last one wins.
    std::vector<std::string> flags;
    std::string original;
    std::string removal;
    std::string expected;
};

// The fixture gives each test a fresh folder under the system's temporary directory. file() writes
// operands into that folder, run() starts the program on them, and the folder is deleted after the
// test.
class Sievra : public ::testing::Test {
protected:
    void SetUp() override {
        // This counter is shared by every test in the process and never reset. Together with the
        // process id it gives each test a folder name that no other test in this run uses, and
        // that a concurrent run of the suite, with its own process id, does not use either.
        static std::atomic<int> serial{0};
#ifdef _WIN32
        const unsigned long processId = GetCurrentProcessId();
#else
        const unsigned long processId = static_cast<unsigned long>(getpid());
#endif
        // For example, the third test of process 4242 works in "sievra-cli-4242-2" under the
        // temporary directory.
        dir_ = fs::temp_directory_path() /
               ("sievra-cli-" + std::to_string(processId) + "-" + std::to_string(serial++));
        // Clears a folder left behind by an earlier process that happened to have the same id.
        // Without this, create_directories would return false for the existing folder and the
        // ASSERT would fail.
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directories(dir_)) << dir_;
    }

    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a folder that cannot be deleted from throwing out of
        // TearDown. A leftover folder is ignored.
        fs::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes the bytes unchanged in binary mode, so CR LF pairs, NUL bytes and high bytes reach
    // the disk exactly. The path is returned even after a failed write; the failure is recorded
    // but does not stop the test.
    std::string file(const std::string& name, const std::string& bytes) const {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        EXPECT_TRUE(out) << "writing " << name;
        return path(name);
    }

    // The input text goes to the child's standard input. The child must start and must finish
    // within the timeout; both are checked as non-fatal expectations, and the result is returned
    // either way so callers can check its status and streams.
    static ChildResult run(std::vector<std::string> arguments, std::string input = {},
                           std::chrono::milliseconds timeout = kChildTimeout) {
        ChildOptions options;
        options.arguments = std::move(arguments);
        options.input = std::move(input);
        ChildResult result = runChild(sievraPath, options, timeout);
        EXPECT_EQ("", result.startError);
        EXPECT_TRUE(result.finished) << "sievra did not finish in time";
        return result;
    }

    // One successful run of flags + ORIGINAL REMOVAL, stdout checked exactly;
    // stderr too unless LF warnings are expected (their own test checks them).
    // A run that removes nothing may say so: its own test checks that.
    void expectOutput(const std::vector<std::string>& flags, const std::string& original, const std::string& removal,
                      const std::string& expected, bool mayWarn = false) {
        // files_ makes each call's file names unique within a test, for example original-0.txt and
        // then original-1.txt. No run then reads a file that an earlier call wrote.
        std::vector<std::string> arguments = flags;
        arguments.push_back(file("original-" + std::to_string(files_) + ".txt", original));
        arguments.push_back(file("removal-" + std::to_string(files_) + ".txt", removal));
        ++files_;
        const ChildResult result = run(arguments);
        // A successful run must exit with status 0. Its standard error is printed on failure to
        // show why it did not.
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ(visibleBytes(expected), visibleBytes(result.out));
        // Unless warnings are allowed, every line of standard error must be the "nothing was
        // removed" warning. An empty standard error passes, because linesOf gives it no lines.
        if (!mayWarn) {
            for (const std::string& line : linesOf(result.err)) {
                EXPECT_TRUE(startsWith(line, "sievra: warning: nothing was removed")) << line;
            }
        }
    }

    // Each case runs with mayWarn left false, so only the "nothing was removed" warning may appear
    // on standard error. Cases that expect LF warnings go through expectOutput directly instead.
    void expectEach(std::span<const FlaggedCase> cases) {
        for (const FlaggedCase& c : cases) {
            SCOPED_TRACE(c.name);
            expectOutput(c.flags, c.original, c.removal, c.expected);
        }
    }

    fs::path dir_;
    int files_ = 0;
};

// Every shared case from kRemovalCases runs under --crlf and code page 936, once with each of
// three thread settings. That gives 3 × kRemovalCases runs in all.
TEST_F(Sievra, WritesWhatTheWindowWouldAppend) {
    // The default thread count, and the least and the most one may ask for.
    for (const char* threads : {"", "--threads=1", "--threads=64"}) {
        SCOPED_TRACE(threads);
        for (const RemovalCase& c : kRemovalCases) {
            SCOPED_TRACE(c.name);
            std::vector<std::string> flags = {"--crlf", "--code-page=936"};
            // The empty string's first character is the terminating zero. No option is added for
            // it, so that run uses the program's default thread count.
            if (*threads) flags.push_back(threads);
            expectOutput(flags, c.original, c.removal, c.result);
        }
    }
}

// "-" names standard input, which may stand for either operand. Under --crlf the output's last
// line goes out without a break: "11111\r\n44444" ends with no CR LF even though the original had
// one before the removed lines.
TEST_F(Sievra, ReadsEitherOperandFromStandardInput) {
    const struct {
        const char* name;
        bool originalFromInput;  // else the removal list comes from standard input
        std::string original;
        std::string removal;
        std::string expected;
    } cases[] = {
        {"original", true, "11111\r\n22222\r\n33333\r\n44444", "22222\r\n33333\r\n", "11111\r\n44444"},
        {"removal", false, "11111\r\n22222\r\n33333\r\n44444", "22222\r\n33333\r\n", "11111\r\n44444"},
        {"original with a byte-order mark", true, kMark + "a\r\nb"s, "a", kMark + "b"s},
        {"removal with a byte-order mark", false, "a\r\nb", kMark + "a"s, "b"},
        {"empty original", true, "", "a", ""},
        {"empty removal", false, "a\r\nb\r\n", "", "a\r\nb"},
    };
    // The index gives each case its own removal or original file name.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suffix = std::to_string(index++) + ".txt";
        // Whichever operand is "-" receives the case's text through standard input; the other
        // operand is written to a file.
        const ChildResult result =
            c.originalFromInput ? run({"--crlf", "-", file("removal" + suffix, c.removal)}, c.original)
                                : run({"--crlf", file("original" + suffix, c.original), "-"}, c.removal);
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ(visibleBytes(c.expected), visibleBytes(result.out));
        // Standard error must be empty, even for the empty original that removes nothing. The
        // "nothing was removed" warning is only given when both sides have lines.
        EXPECT_EQ("", result.err);
    }
}

// Each row gives the expected output under four ways of finding character boundaries. Take "0xB0
// before CR LF". Under --double-byte, 0xB0 leads and takes the CR as its second byte, so
// "y\xB0\r\nz" is one line that does not equal "z", and nothing is removed. Under --single-byte,
// the CR LF is a break, so the line "z" goes and "y\xB0\r\n" stays.
TEST_F(Sievra, SplitsAtCharacterBoundariesOfTheChosenCodePage) {
    struct Row {
        const char* name;
        std::string original;
        std::string removal;
        std::string doubleByte;  // --double-byte: every byte from 0x80 leads
        std::string singleByte;
        std::string gbk;       // 936: 0x81..0xFE lead
        std::string shiftJis;  // 932: 0x81..0x9F and 0xE0..0xFC lead
    };
    // "pairs counted from the line start" shows why boundaries are counted from the line's start.
    // Under GBK the first two 0xB0 bytes form one character and the third leads, taking the CR.
    // Under Shift-JIS, 0xB0 does not lead, so the CR LF is a break there.
    const Row rows[] = {
        {"0xB0 before CR LF", "y\xB0\r\nz", "z", "y\xB0\r\nz", "y\xB0\r\n", "y\xB0\r\nz", "y\xB0\r\n"},
        {"0x80 before CR LF", "y\x80\r\nz", "z", "y\x80\r\nz", "y\x80\r\n", "y\x80\r\n", "y\x80\r\n"},
        {"0x81 before CR LF", "y\x81\r\nz", "z", "y\x81\r\nz", "y\x81\r\n", "y\x81\r\nz", "y\x81\r\nz"},
        {"pairs counted from the line start", "\xB0\xB0\xB0\r\nz", "z", "\xB0\xB0\xB0\r\nz", "\xB0\xB0\xB0\r\n",
         "\xB0\xB0\xB0\r\nz", "\xB0\xB0\xB0\r\n"},
        {"a hidden CR LF then a real one", "y\xB0\r\n\r\nz", "\r\nz", "y\xB0\r\n\r\n", "y\xB0\r\n", "y\xB0\r\n\r\n",
         "y\xB0\r\n"},
        {"the removal list splits the same way", "a\r\nz", "q\xB0\r\nz", "a\r\nz", "a\r\n", "a\r\nz", "a\r\n"},
        {"a lead byte ending the file", "a\r\nz\xB0", "a", "z\xB0", "z\xB0", "z\xB0", "z\xB0"},
    };
    // expected is a pointer to a member, so one loop reads the column of Row that belongs to the
    // current mode.
    struct Mode {
        std::vector<std::string> flags;
        std::string Row::*expected;
    };
    std::vector<Mode> modes = {
        {{"--double-byte"}, &Row::doubleByte},     {{"--single-byte"}, &Row::singleByte},
        {{"--code-page=936"}, &Row::gbk},          {{"--code-page=932"}, &Row::shiftJis},
        {{"--code-page=1252"}, &Row::singleByte},  {{"--code-page=65001"}, &Row::singleByte},
        {{"--code-page=28606"}, &Row::singleByte},  // the last ISO 8859 page
        // The last option given wins.
        {{"--single-byte", "--double-byte"}, &Row::doubleByte},
        {{"--code-page=936", "--single-byte"}, &Row::singleByte},
        // Read in its encoding, text splits at every break: no valid second
        // byte is CR or LF, whatever the system's code page.
        {{}, &Row::singleByte},
    };
    // --crlf is put first in every mode. Each mode's own flags follow it, so later options in a
    // mode still override earlier ones.
    for (Mode& mode : modes) mode.flags.insert(mode.flags.begin(), "--crlf");
    for (const Mode& mode : modes) {
        // The flags are joined with blanks into one trace line, so a failure shows the exact
        // command-line options.
        std::string flags;
        for (const std::string& flag : mode.flags) flags += flag + " ";
        SCOPED_TRACE("options: " + (flags.empty() ? "(none)"s : flags));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // A CR LF hidden inside a character may leave a file with LFs but no break.
            expectOutput(mode.flags, row.original, row.removal, row.*mode.expected, true);
        }
    }
}

TEST_F(Sievra, LfOptionMatchesLinesWhateverTheirEndingsAndKeepsEachEnding) {
    // With --lf, lines match whatever their endings. "a lead byte takes the CR" shows that a lead
    // byte ending a line still swallows the CR that follows it. "y\xB0" then does not equal
    // "y\xB0\r", so that line is kept.
    const FlaggedCase cases[] = {
        {"Windows original, Unix removal", {"--lf"}, "a\r\nb\r\nc\r\n", "b\n", "a\r\nc\r\n"},
        {"Unix original, Windows removal", {"--lf"}, "a\nb\nc\n", "b\r\n", "a\nc\n"},
        {"mixed endings go out as they came", {"--lf"}, "a\r\nb\nc", "x\r\ny", "a\r\nb\nc"},
        {"a final LF stays", {"--lf"}, "a\nb\n", "x", "a\nb\n"},
        {"last line removed", {"--lf"}, "a\nb", "b", "a\n"},
        {"last line removed with its LF", {"--lf"}, "a\nb\r\n", "b", "a\n"},
        {"only the CR just before the LF belongs to it", {"--lf"}, "a\r\r\nb", "a", "a\r\r\nb"},
        {"a last line's CR with no LF after it is text", {"--lf"}, "b\na\r", "a", "b\na\r"},
        {"empty lines of either ending", {"--lf"}, "\r\n\nx\n", "\n", "x\n"},
        {"a lead byte takes the CR", {"--lf", "--double-byte"}, "y\xB0\r\nz", "y\xB0", "y\xB0\r\nz"},
        {"a lead byte takes the LF", {"--lf", "--double-byte"}, "y\xB0\nz", "z", "y\xB0\nz"},
        {"no lead bytes", {"--lf", "--single-byte"}, "y\xB0\nz", "z", "y\xB0\n"},
        {"byte-order mark", {"--lf"}, kMark + "a\r\nb"s, kMark + "a\n"s, kMark + "b"s},
    };
    expectEach(cases);
}

// Each warning about line endings, once, and the files it names.
TEST_F(Sievra, WarnsAboutLineEndingsThatCannotMatch) {
    // The warnings expected, a letter a line, in order: the original (O) or
    // the removal list (R) has LF breaks but no CR LF; the two files' endings
    // differ (D); nothing was removed (N).
    const struct {
        // Each case's warnings field holds one letter per expected warning line, in order. An
        // empty string means standard error must be empty.
        const char* name;
        std::vector<std::string> flags;
        std::string original;
        std::string removal;
        std::string warnings;
        std::string expected;
    } cases[] = {
        {"original with LF only", {}, "a\nb", "b\r\n", "ON", "a\nb"},
        {"removal with LF only", {}, "a\r\nb", "x\nb", "RN", "a\r\nb"},
        {"both", {}, "a\nb", "a\nb", "OR", ""},
        {"both, with --lf", {"--lf"}, "a\nb", "b\n", "", "a\n"},
        {"CR LF files", {}, "a\r\nb", "b\r\n", "", "a\r\n"},
        {"as many CR LF as LF", {}, "a\r\nb\nc\r\nd", "x\ny\r\nd", "", "a\r\nb\nc\r\n"},
        {"no LF at all", {}, "a\rb\r\nc", "c", "", "a\rb\r\n"},
        {"its only CR LF is inside a character", {"--double-byte"}, "y\xB0\r\nz\nw", "x\r\n", "ON",
         "y\xB0\r\nz\nw"},
        {"mostly LF against CR LF", {}, "a\r\nb\r\n", "q\nr\ns\nt\r\nb\r\n", "D", "a\r\n"},
        {"mostly LF against CR LF, nothing removed", {}, "a\r\nb\r\n", "b\nc\nx\r\n", "DN", "a\r\nb"},
        {"mostly LF against CR LF, with --lf", {"--lf"}, "a\r\nb\r\n", "b\nc\nx\r\n", "", "a\r\n"},
        {"both mostly LF", {}, "x\ny\nz\r\na\nb\nc\r\n", "a\nb\nc\r\n", "", "x\ny\nz\r\n"},
        {"--quiet", {"--quiet"}, "a\nb", "a\nb", "", ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file names carry the case index. The warning checks below find each file's name in a
        // message by searching for this name.
        const std::string originalName = "lf-original-" + std::to_string(index) + ".txt";
        const std::string removalName = "lf-removal-" + std::to_string(index) + ".txt";
        ++index;
        std::vector<std::string> arguments = c.flags;
        // Cases that do not ask for --lf run under --crlf. Each case therefore runs under exactly
        // one of the two break modes, and --lf never appears alongside --crlf.
        if (std::find(arguments.begin(), arguments.end(), "--lf") == arguments.end()) {
            arguments.insert(arguments.begin(), "--crlf");
        }
        arguments.push_back(file(originalName, c.original));
        arguments.push_back(file(removalName, c.removal));
        const ChildResult result = run(arguments);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_EQ(visibleBytes(c.expected), visibleBytes(result.out));
        const std::vector<std::string> lines = result.err.empty() ? std::vector<std::string>{} : linesOf(result.err);
        // There must be as many warning lines as letters. "ON", for example, means exactly two
        // lines: the original's LF warning, then "nothing was removed".
        ASSERT_EQ(c.warnings.size(), lines.size()) << result.err;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const std::string& line = lines[k];
            EXPECT_TRUE(startsWith(line, "sievra: warning: ")) << line;
            // namesOriginal and namesRemoval record whether the line mentions each file's name. An
            // O or R warning must name only its own file; a D warning must name both.
            const bool namesOriginal = line.find(originalName) != std::string::npos;
            const bool namesRemoval = line.find(removalName) != std::string::npos;
            switch (c.warnings[k]) {
                case 'O':
                case 'R':
                    EXPECT_NE(std::string::npos, line.find("has LF line breaks but no CR LF")) << line;
                    EXPECT_EQ(c.warnings[k] == 'O', namesOriginal) << line;
                    EXPECT_EQ(c.warnings[k] == 'R', namesRemoval) << line;
                    break;
                case 'D':
                    EXPECT_TRUE(namesOriginal && namesRemoval) << line;
                    break;
                case 'N':
                    EXPECT_TRUE(startsWith(line, "sievra: warning: nothing was removed")) << line;
                    break;
            }
            // Each of the four warnings, "nothing was removed" included, must point the user to
            // --lf.
            EXPECT_NE(std::string::npos, line.find("--lf")) << line;
        }
    }
}

// --trim and --ignore-case compare lines loosely but write them as they were;
// neither touches a byte that is part of a two-byte character.
TEST_F(Sievra, TrimAndIgnoreCase) {
    // Under code page 936, "\xB0" "A" is a single two-byte character: 0xB0 leads and takes the A
    // as its second byte. That A is not folded, so "\xB0" "a" differs from it and the line stays.
    // Under --single-byte the A is a letter, so the same line is removed.
    const FlaggedCase cases[] = {
        {"letters in either case", {"--ignore-case"}, "Ann@X.example\r\nbob@y.example\r\nCy", "ann@x.EXAMPLE\r\nBOB@Y.example",
         "Cy"},
        {"a second byte in A to Z is not folded", {"--ignore-case", "--code-page=936"}, "\xB0" "A\r\nx", "\xB0" "a",
         "\xB0" "A\r\nx"},
        {"without lead bytes it is a letter", {"--ignore-case", "--single-byte"}, "\xB0" "A\r\nx", "\xB0" "a", "x"},
        {"blanks and tabs at the ends", {"--trim"}, " a \r\n\tb\r\nc", "a\r\nb \t", "c"},
        {"kept lines go out untrimmed", {"--trim"}, " a \r\nb", "x", " a \r\nb"},
        {"blanks inside a line count", {"--trim"}, "a b\r\nc", "ab", "a b\r\nc"},
        {"a line of blanks is an empty line", {"--trim"}, "a\r\n \t\r\nc", "\r\nx", "a\r\nc"},
        {"the ideographic space under code page 936", {"--trim", "--code-page=936"}, "\xA1\xA1" "a\xA1\xA1\r\nc", "a",
         "c"},
        {"elsewhere it is text", {"--trim", "--double-byte"}, "\xA1\xA1" "a\r\nc", "a", "\xA1\xA1" "a\r\nc"},
        {"a blank that is a second byte stays", {"--trim", "--double-byte"}, "a\x81 \r\nc", "a\x81", "a\x81 \r\nc"},
        {"all together", {"--lf", "--trim", "--ignore-case"}, "Ann \r\nbob\n", " ann\n", "bob\n"},
    };
    // Each case must produce its exact output with nothing on standard error but the "nothing was
    // removed" warning.
    expectEach(cases);
}

TEST_F(Sievra, SeveralRemovalLists) {
    // The original has five lines. The lists together name b and d, and the empty list adds
    // nothing.
    const std::string original = file("original.txt", "a\r\nb\r\nc\r\nd\r\ne");
    const std::string first = file("first.txt", "b\r\n");
    const std::string second = file("second.txt", "d\r\nb");
    const std::string empty = file("empty.txt", "");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string expected;
    } cases[] = {
        {"two lists", {original, first, second}, "", "a\r\nc\r\ne"},
        {"one of them empty", {original, empty, second}, "", "a\r\nc\r\ne"},
        {"one from standard input", {original, first, "-"}, "e\r\n", "a\r\nc\r\nd\r\n"},
        {"the original from standard input", {"-", first, second}, "b\r\nx\r\nd", "x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = run(c.arguments, c.input);
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ(visibleBytes(c.expected), visibleBytes(result.out));
        // Several lists, even when one is empty or comes through standard input, must produce no
        // message at all.
        EXPECT_EQ("", result.err);
    }
}

// In the first case the original's lines are a, b, b and c, which is 4 read. The lists hold b, b,
// x and y: 4 lines read, 3 of them distinct. Both b lines go, leaving 2 kept and 2 removed. With
// -u and no list, only the second b goes, removed as a duplicate.
TEST_F(Sievra, SummaryCountsLinesAndTime) {
    const std::string original = file("original.txt", "a\r\nb\r\nb\r\nc");
    const std::string first = file("first.txt", "b\r\nb\r\nx");
    const std::string second = file("second.txt", "y\r\n");
    const std::string one = file("one.txt", "b");
    const std::string empty = file("empty.txt", "");
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        // The prefix runs up to the reported time. The time follows it, such as "0.012 s", and is
        // checked separately in the loop below.
        std::string prefix;  // then the seconds taken, as "0.012 s"
    } cases[] = {
        {{"--summary", original, first, second}, "",
         "sievra: '" + original + "': 4 lines read, 2 kept, 2 removed; 2 removal lists: 4 lines read, 3 distinct; "},
        {{"--summary", "-", second}, "y\r\nz",
         "sievra: standard input: 2 lines read, 1 kept, 1 removed; removal list: 1 line read, 1 distinct; "},
        {{"--summary", one, first}, "",
         "sievra: '" + one + "': 1 line read, 0 kept, 1 removed; removal list: 3 lines read, 2 distinct; "},
        {{"--summary", empty, empty}, "",
         "sievra: '" + empty + "': 0 lines read, 0 kept, 0 removed; removal list: 0 lines read, 0 distinct; "},
        {{"-su", original}, "", "sievra: '" + original + "': 4 lines read, 3 kept, 1 removed (1 as a duplicate); "},
        {{"-su", original, second, "-"}, "a\r\n",
         "sievra: '" + original + "': 4 lines read, 2 kept, 2 removed (1 as a duplicate); 2 removal lists: 2 lines read, 2 distinct; "},
        {{"-s", "--common", original, first}, "",
         "sievra: '" + original + "': 4 lines read, 2 kept as common, 2 removed; removal list: 3 lines read, 2 distinct; "},
        {{"-su", "--common", original, first}, "",
         "sievra: '" + original + "': 4 lines read, 1 kept as common, 3 removed (1 as a duplicate); removal list: 3 lines read, 2 distinct; "},
    };
    for (const auto& c : cases) {
        const ChildResult result = run(c.arguments, c.input);
        EXPECT_EQ(0, result.exitCode) << result.err;
        const std::vector<std::string> lines = linesOf(result.err);
        // The summary must be the only line on standard error.
        ASSERT_EQ(1u, lines.size()) << result.err;
        ASSERT_TRUE(startsWith(lines[0], c.prefix)) << lines[0] << "\nexpected it to start with\n" << c.prefix;
        const std::string time = lines[0].substr(c.prefix.size());
        // The check requires digits and dots, then " s", with a dot six places from the end, so
        // exactly three digits follow the dot. For "0.012 s" the size is 7, the space is the first
        // non-digit and sits at size - 2, and the '.' is at index 1, which is 7 - 6.
        EXPECT_TRUE(time.size() >= 7 && time.find_first_not_of("0123456789.") == time.size() - 2 &&
                    time.substr(time.size() - 2) == " s" && time[time.size() - 6] == '.')
            << time;
    }
}

// Nothing removed though both sides had lines: a warning, naming the cause
// and the option that helps when the lines differ only invisibly.
TEST_F(Sievra, WarnsWhenNothingWasRemoved) {
    // Only the original's first 64 KiB are looked at for a cause. Here they
    // end inside the line "Annabel", whose first part matches "ann" but for
    // case, and "Bob" lies past them: no cause is seen.
    constexpr std::size_t kLookedAt = std::size_t{1} << 16;
    std::string pastTheStart;
    // Each filler line is 14 bytes, as in "filler 100000\n". The loop stops at 4680 lines, 65520
    // bytes, because one more line would pass 65533.
    for (int n = 0; pastTheStart.size() + 14 <= kLookedAt - 3; ++n) {
        pastTheStart += "filler " + std::to_string(100000 + n) + "\n";
    }
    // Pads with 12 'f' bytes and an LF to make 65533 bytes in all. "Annabel" then starts three
    // bytes before 64 KiB, so only "Ann" falls inside the part the program looks at.
    if (pastTheStart.size() < kLookedAt - 3) pastTheStart += std::string(kLookedAt - 4 - pastTheStart.size(), 'f') + "\n";
    pastTheStart += "Annabel\nBob\n";
    const struct {
        const char* name;
        std::vector<std::string> flags;
        std::string original;
        std::string removal;
        // A null warning means standard error must be empty. Otherwise this text must appear
        // somewhere in the one warning line.
        const char* warning;  // nullptr: none; else what it must hold
        bool removalFromInput = false;  // the removal list comes through a pipe, as standard input
        // Every warning starts "nothing was removed" unless a case sets outcome otherwise: -u and
        // --common begin with other words.
        const char* outcome = "nothing was removed";  // what the warning starts with
    } cases[] = {
        {"letter case", {}, "Ann\r\nBob", "ann\r\nbob", "letters differ in case (try --ignore-case)"},
        {"blanks at the ends", {}, "ann \r\nbob", "x\r\nann", "blanks at the ends of lines differ (try --trim)"},
        {"both", {}, "Ann \r\nbob", "ann", "blanks at the ends of lines differ, letters differ in case (try --trim --ignore-case)"},
        {"an ideographic space", {"--code-page=936"}, "ann\xA1\xA1\r\nbob", "ann", "(try --trim)"},
        {"a mark opening a line", {}, "a\r\n" + std::string(kMark) + "b", "b\r\nc", "byte-order marks open lines of one side only"},
        {"case, under --trim", {"--trim"}, "Ann \r\nbob", "ann", "letters differ in case (try --ignore-case)"},
        {"no visible cause", {}, "a\r\nb", "c", "no line of"},
        {"something removed", {}, "Ann\r\nbob", "bob", nullptr},
        {"the option given", {"--ignore-case"}, "Ann\r\nBob", "ann", nullptr},
        {"an empty removal list", {}, "a", "", nullptr},
        {"an empty original", {}, "", "a", nullptr},
        {"--quiet", {"--quiet"}, "Ann", "ann", nullptr},
        // A file's own mark is no part of its first line, on either side.
        {"a mark opening the original only", {}, kMark + "Ann\r\nBob"s, "ann",
         "nothing was removed; letters differ in case (try --ignore-case)"},
        {"a mark opening the removal list only", {}, "Ann\r\nBob", kMark + "ann"s,
         "nothing was removed; letters differ in case (try --ignore-case)"},
        {"a cause past the first 64 KiB", {}, pastTheStart, "ann\nbob", "nothing was removed: no line of"},
        {"a removal list through a pipe", {}, "Ann\r\nBob", "ann\r\nbob",
         "nothing was removed; letters differ in case (try --ignore-case)", true},
        // Lines that stand in no list, whatever else goes or stays.
        {"-u, repeats removed", {"-u"}, "Ann\nAnn\nBob", "ann\nbob", "letters differ in case", false,
         "nothing was removed but repeated lines;"},
        {"-u, no repeats", {"-u"}, "Ann\nBob", "ann\nbob", "letters differ in case", false, "nothing was removed;"},
        {"--common", {"--common"}, "Ann\nBob", "ann\nbob", "letters differ in case", false, "nothing was kept;"},
        {"--common, something kept", {"--common"}, "Ann\nbob", "ann\nbob", nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.flags;
        arguments.push_back(file("original-" + std::to_string(index) + ".txt", c.original));
        // When removalFromInput is set, the list is passed as "-" and its text is fed to standard
        // input, so it arrives through a pipe rather than from a file.
        arguments.push_back(c.removalFromInput ? "-" : file("removal-" + std::to_string(index) + ".txt", c.removal));
        ++index;
        const ChildResult result = run(arguments, c.removalFromInput ? c.removal : "");
        EXPECT_EQ(0, result.exitCode);
        // Where no warning is expected, standard error must be empty, and the line checks below
        // are skipped.
        if (!c.warning) {
            EXPECT_EQ("", result.err);
            continue;
        }
        const std::vector<std::string> lines = linesOf(result.err);
        ASSERT_EQ(1u, lines.size()) << result.err;
        // The outcome must open the line, right after the program's name and "warning: ". The
        // cause may appear anywhere in it.
        EXPECT_TRUE(startsWith(lines[0], "sievra: warning: "s + c.outcome)) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(c.warning)) << lines[0];
    }
}

TEST_F(Sievra, ByteOrderMarkIsNotPartOfTheFirstLine) {
    const std::string mark = kMark;
    // In "only line removed", the single line goes but the original's mark stays, so the output is
    // the mark alone. The mark does not count as part of the first line.
    const FlaggedCase cases[] = {
        {"original's mark written through", {}, mark + "a\r\nb", "a", mark + "b"},
        {"removal's mark dropped", {}, "a\r\nb", mark + "b", "a\r\n"},
        {"both", {}, mark + "a\r\nb", mark + "a\r\n", mark + "b"},
        {"only line removed", {}, mark + "a", "a", mark},
        {"a mark alone", {}, mark, "a", mark},
        {"a mark then an empty first line", {}, mark + "\r\nb", "b", mark + "\r\n"},
        {"a mark further on is text", {}, "a\r\n" + mark + "b", "b", "a\r\n" + mark + "b"},
        {"a removal mark further on is text", {}, "a\r\nb", "a\r\n" + mark + "b", "b"},
        {"two bytes of a mark are text", {}, "\xEF\xBB\r\na", "\xEF\xBB", "a"},
        {"with lead bytes the mark still stands apart", {"--double-byte"}, mark + "a\r\nb", "b", mark + "a\r\n"},
        {"with lead bytes the removal's mark still goes", {"--double-byte"}, "a\r\nb", mark + "b", "a\r\n"},
    };
    expectEach(cases);
}

// Every usage error exits with 2 and writes nothing to standard output. The message must be on
// standard error's first line, and standard error must mention --help.
TEST_F(Sievra, UsageErrorsExitWithTwo) {
    const std::string original = file("original.txt", "a\r\nb");
    const std::string removal = file("removal.txt", "a");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"-", "-"}, "standard input ('-') can be only one of the files"},
        {{original, "-", removal, "-"}, "standard input ('-') can be only one of the files"},
        {{"--frobnicate", original, removal}, "unknown option '--frobnicate'"},
        {{"-x", original, removal}, "unknown option '-x'"},
        {{}, "missing ORIGINAL and REMOVAL"},
        {{original}, "missing REMOVAL"},
        {{"-u"}, "missing ORIGINAL"},
        {{"--common", "-u", original}, "missing REMOVAL: --common keeps the lines it holds"},
        {{"--code-page=1234", original, removal}, "unknown code page '1234'"},
        {{"--code-page=", original, removal}, "unknown code page ''"},
        {{"--code-page=abc", original, removal}, "unknown code page 'abc'"},
        {{"--code-page=936x", original, removal}, "unknown code page '936x'"},
        {{"--code-page=0", original, removal}, "unknown code page '0'"},
        {{"--code-page=-936", original, removal}, "unknown code page '-936'"},
        {{"--code-page=4294968232", original, removal}, "unknown code page '4294968232'"},
        {{"--threads=0", original, removal}, "invalid thread count '0'"},
        {{"--threads=65", original, removal}, "invalid thread count '65'"},
        {{"--threads=4294967298", original, removal}, "invalid thread count '4294967298'"},
        {{"--threads=", original, removal}, "invalid thread count ''"},
        {{"--threads=two", original, removal}, "invalid thread count 'two'"},
        {{"--threads=2x", original, removal}, "invalid thread count '2x'"},
        {{"--threads=-2", original, removal}, "invalid thread count '-2'"},
        {{"--threads=+2", original, removal}, "invalid thread count '+2'"},
        // A value may follow as the next argument: here it is no count.
        {{"--threads", original, removal}, "invalid thread count '" + original + "'"},
        {{original, removal, "--threads"}, "option '--threads' needs a value"},
        {{original, removal, "-j"}, "option '-j' needs a value"},
        {{"-j0", original, removal}, "invalid thread count '0'"},
        {{"-ix", original, removal}, "unknown option '-x'"},
        {{"--trim=yes", original, removal}, "option '--trim' takes no value"},
        {{"--encoding=klingon", original, removal}, "unknown encoding 'klingon'"},
        {{"--encoding", "", original, removal}, "unknown encoding ''"},
        {{"-o", "", original, removal}, "the output file's name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Standard input receives a line of text in every case, so cases naming "-" fail on their
        // arguments and not on an empty input.
        const ChildResult result = run(c.arguments, "a\r\n");
        EXPECT_EQ(2, result.exitCode);
        EXPECT_EQ("", result.out);
        EXPECT_TRUE(startsWith(result.err, "sievra: ")) << result.err;
        // Only the text before the first LF is searched, so the message must be on the first line.
        // If standard error has no LF, the whole of it is searched.
        EXPECT_NE(std::string::npos, result.err.substr(0, result.err.find('\n')).find(c.message)) << result.err;
        EXPECT_NE(std::string::npos, result.err.find("--help")) << result.err;
    }
}

// Each case names one bad operand. The message must be exactly one line and exit status must be 1.
TEST_F(Sievra, BadFilesAreNamedAndNothingIsWrittenForABadRemovalList) {
    const std::string original = file("original.txt", "a\r\nb\r\nc");
    const std::string removal = file("removal.txt", "b");
    const std::string missing = path("missing.txt");
    fs::create_directory(dir_ / "folder");
    const std::string folder = path("folder");
    // The file holds a, then b, a NUL byte and c, so its second line holds the NUL.
    const std::string withNul = file("zero-bytes.txt", "a\r\nb\0c\r\n"s);  // not nul.txt: a device on Windows
    // This is "a\r\nb" in UTF-16LE with no mark, so its first line already holds a NUL byte.
    const std::string utf16 = file("utf16.txt", "a\0\r\0\n\0b\0"s);  // no byte-order mark
    const std::string cannotOpenMissing = "cannot open: No such file or directory";
    const std::string cannotOpenFolder = "cannot open: it is a directory";
    const auto notText = [](int line) { return "not a text file: line " + std::to_string(line) + " holds a NUL byte"; };
    // An error in the original also says the output stops before the bad line. Lines before it may
    // already have been written, which is why those cases leave standard output unchecked.
    const auto originalNotText = [&](int line) { return notText(line) + "; the output stops before it"; };
    const std::string utf16Hint = " (if it is UTF-16 without a byte-order mark, name it: --encoding=utf-16le)";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string named;  // the operand the message names, as given
        std::string problem;
        // A bad removal list is found before any output is written, so for these cases standard
        // output must be empty.
        bool removalBad;  // then not a byte may reach standard output
    } cases[] = {
        {"missing original", {missing, removal}, "", missing, cannotOpenMissing, false},
        {"missing removal", {original, missing}, "", missing, cannotOpenMissing, true},
        {"missing removal, original from input", {"-", missing}, "a\r\nb", missing, cannotOpenMissing, true},
        {"missing second removal list", {original, removal, missing}, "", missing, cannotOpenMissing, true},
        {"NUL bytes in the second removal list", {original, removal, withNul}, "", withNul, notText(2), true},
        {"directory as original", {folder, removal}, "", folder, cannotOpenFolder, false},
        {"directory as removal", {original, folder}, "", folder, cannotOpenFolder, true},
        {"NUL bytes in the removal", {original, withNul}, "", withNul, notText(2), true},
        {"UTF-16 removal", {original, utf16}, "", utf16, notText(1) + utf16Hint, true},
        {"NUL bytes in the removal from input", {original, "-"}, "b\0"s, "-", notText(1), true},
        {"NUL bytes in the removal, original from input", {"-", withNul}, "x\r\ny\r\nz", withNul, notText(2), true},
        {"NUL bytes in the original", {withNul, removal}, "", withNul, originalNotText(2), false},
        {"UTF-16 original", {utf16, removal}, "", utf16, originalNotText(1) + utf16Hint, false},
        {"NUL bytes in the original from input", {"-", removal}, "a\r\n\0"s, "-", originalNotText(2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = run(c.arguments, c.input);
        EXPECT_EQ(1, result.exitCode);
        if (c.removalBad) {
            EXPECT_EQ(visibleBytes(""), visibleBytes(result.out));
        }
        // Messages show standard input by that name and show any other operand in single quotes,
        // exactly as it was given.
        const std::string named = c.named == "-" ? "standard input" : "'" + c.named + "'";
        // Standard error must be this one line, with no further hint or warning after it.
        EXPECT_EQ(std::vector<std::string>{"sievra: " + named + ": " + c.problem}, linesOf(result.err));
    }
}

// Standard input is closed rather than empty. Reading "-" must then be an error, while a run that
// does not read standard input succeeds.
TEST_F(Sievra, ClosedStandardInputIsAnErrorNotAnEmptyFile) {
    const std::string original = file("original.txt", "a\r\nb\r\nc");
    const std::string removal = file("removal.txt", "b");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    } cases[] = {
        {"original from it", {"-", removal}, 1, ""},
        // The original, opened first, could land where standard input belongs.
        {"removal from it", {original, "-"}, 1, ""},
        {"files only", {original, removal}, 0, "a\r\nc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions options;
        options.arguments = c.arguments;
        options.inputKind = StandardInput::closed;
        // No timeout is passed to runChild here, unlike run(). startError and finished are
        // therefore checked right at the call.
        const ChildResult result = runChild(sievraPath, options);
        ASSERT_EQ("", result.startError);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
        EXPECT_EQ(visibleBytes(c.out), visibleBytes(result.out));
        if (c.exitCode != 0) {
            EXPECT_TRUE(startsWith(result.err, "sievra: standard input: ")) << result.err;
            // A failing run must give exactly one message line, opened with "standard input" as
            // the operand it names.
            EXPECT_EQ(1u, lineCount(result.err)) << result.err;
        }
    }
}

TEST_F(Sievra, HelpAndVersionSucceed) {
    ChildResult result = run({"--help"});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(startsWith(result.out, "Usage: sievra ")) << result.out;
    // Each of these options, and the "Examples:" heading, must appear somewhere in the help text.
    for (const char* option : {"--lf", "--code-page=N", "--double-byte", "--single-byte", "--ignore-case", "--trim",
                               "--summary", "--quiet", "--threads=N", "--help", "--version", "Examples:"}) {
        EXPECT_NE(std::string::npos, result.out.find(option)) << option;
    }
    EXPECT_EQ("", result.err);

    result = run({"--version"});
    EXPECT_EQ(0, result.exitCode);
    // KORVEL_VERSION is joined to the literals around it at compile time, so it must expand to a
    // string literal.
    EXPECT_EQ("sievra " KORVEL_VERSION "\n", result.out);
    EXPECT_EQ("", result.err);
}

// A reader that goes away ends the program quietly, as it ends other
// filters; any other write error is told, with status 1.
TEST_F(Sievra, WriteErrors) {
    const std::string removal = file("removal.txt", "b");
    // Small: written in one go at the end. Large: more than the program's
    // buffer and any pipe's, so writes fail while input is still coming.
    std::string large;
    while (large.size() < (std::size_t{3} << 20)) large += "a line that stays in the output\r\n";
    const struct {
        const char* name;
        std::string original;
    } sizes[] = {{"small", "a\r\nb\r\nc"}, {"large", large}};

    struct Target {
        const char* name;
        StandardOutput output;
        std::string file;
        bool quiet;  // else a message and status 1
    };
    // Only the pipe that nobody reads is expected to end the program quietly. Every other target
    // in this list expects a message and status 1.
    std::vector<Target> targets = {{"a pipe nobody reads", StandardOutput::closedPipe, "", true}};
#ifdef __linux__
    // On Linux, writes to /dev/full fail as a full disk would, which gives the "No space left on
    // device" message checked below.
    targets.push_back({"a full disk", StandardOutput::file, "/dev/full", false});
#endif
    int index = 0;
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        for (const auto& size : sizes) {
            SCOPED_TRACE(size.name);
            for (const char* threads : {"--threads=1", "--threads=2"}) {
                SCOPED_TRACE(threads);
                for (const bool fromInput : {false, true}) {
                    SCOPED_TRACE(fromInput ? "original from input" : "original from a file");
                    ChildOptions options;
                    options.output = target.output;
                    options.outputFile = target.file;
                    // When fromInput is set, "-" is passed and the text goes through standard
                    // input. Only the file case uses up a file index.
                    const std::string original =
                        fromInput ? "-" : file("original-" + std::to_string(index++) + ".txt", size.original);
                    options.arguments = {threads, original, removal};
                    if (fromInput) options.input = size.original;
                    const ChildResult result = runChild(sievraPath, options);
                    ASSERT_EQ("", result.startError);
                    EXPECT_TRUE(result.finished) << "sievra hung on a failing write";
                    // On Windows the program must exit with status 141. On other systems it must
                    // end by the SIGPIPE signal, and the exit status is shown if it does not.
                    if (target.quiet) {
                        EXPECT_EQ("", result.err);
#ifdef _WIN32
                        EXPECT_EQ(141, result.exitCode);
#else
                        EXPECT_EQ(SIGPIPE, result.signal) << "exit status " << result.exitCode;
#endif
                    } else {
                        EXPECT_EQ(1, result.exitCode);
                        // A full disk must give exactly this one message line, whether the output
                        // is small or large and on either thread count.
                        EXPECT_EQ(std::vector<std::string>{"sievra: cannot write the output: No space left on device"},
                                  linesOf(result.err));
                    }
                }
            }
        }
    }
}

// The original comes from an interactive standard input that stays open between steps. Each step's
// kept lines must appear on standard output before more input is sent.
TEST_F(Sievra, WritesDecidedLinesBeforeTheInputEnds) {
    const std::string removal = file("removal.txt", "drop\r\n");
    for (const char* threads : {"--threads=1", "--threads=2"}) {
        SCOPED_TRACE(threads);
        ChildOptions options;
        options.arguments = {threads, "-", removal};
        options.inputKind = StandardInput::interactive;
        ChildProcess child(sievraPath, options);
        ASSERT_EQ("", child.startError());

        // Each step's output must show while standard input is still open.
        const struct {
            std::string input;
            std::string outputSoFar;
        } steps[] = {
            {kMark + "keep1\r\ndrop\r\nkeep2\r\n"s, kMark + "keep1\r\nkeep2\r\n"s},
            {"drop\r\nkeep3\r\n", kMark + "keep1\r\nkeep2\r\nkeep3\r\n"s},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(visibleBytes(step.input));
            ASSERT_TRUE(child.writeInput(step.input));
            // The predicate only waits for enough bytes to arrive. The exact content is compared
            // on the next line.
            const bool arrived = child.waitForOutput(
                [&](const std::string& out) { return out.size() >= step.outputSoFar.size(); }, kChildTimeout);
            EXPECT_TRUE(arrived) << "output so far: " << visibleBytes(child.outputSoFar());
            EXPECT_EQ(visibleBytes(step.outputSoFar), visibleBytes(child.outputSoFar()));
            // If a step's output never arrived, the remaining steps are skipped. That avoids
            // waiting out another full timeout for output that depends on it.
            if (!arrived) break;
        }
        // A removed last line: the kept line before it keeps its break.
        ASSERT_TRUE(child.writeInput("drop"));
        child.closeInput();
        const ChildResult result = child.wait();
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ(visibleBytes(kMark + "keep1\r\nkeep2\r\nkeep3\r\n"s), visibleBytes(result.out));
    }
}

#ifndef _WIN32
// A removal file is read as its lines are needed. Should it shrink meanwhile,
// the program says so and stops with status 1, not silently by a signal.
// (Windows does not let a file shrink while it is read this way.)
TEST_F(Sievra, RemovalFileThatShrinksWhileInUse) {
    std::string removal;
    for (int i = 0; i < 100000; ++i) removal += "line " + std::to_string(i) + "\r\n";
    // The trace shows only the first flag of each set. Each set here holds just one flag.
    const std::vector<std::vector<std::string>> flagSets = {{"--threads=1"}, {"--threads=2"}, {"--ignore-case"}};
    for (const std::vector<std::string>& flags : flagSets) {
        SCOPED_TRACE(flags.front());
        // The list is written again on every pass, because the previous pass truncated it to zero
        // bytes.
        const std::string removalPath = file("removal.txt", removal);
        ChildOptions options;
        options.arguments = flags;
        options.arguments.insert(options.arguments.end(), {"-", removalPath});
        options.inputKind = StandardInput::interactive;
        ChildProcess child(sievraPath, options);
        ASSERT_EQ("", child.startError());
        // A line decided and written: the list is in use.
        ASSERT_TRUE(child.writeInput("keep\r\nline 1\r\n"));
        ASSERT_TRUE(child.waitForOutput([](const std::string& out) { return out == "keep\r\n"; }, kChildTimeout))
            << visibleBytes(child.outputSoFar());
        // The list is truncated while the program still has it open. The lines sent next make it
        // read the list's bytes again.
        fs::resize_file(removalPath, 0);
        // Lines of the list: deciding them reads its bytes.
        child.writeInput("line 99999\r\nline 5\r\n");
        child.closeInput();
        const ChildResult result = child.wait();
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(1, result.exitCode) << "signal " << result.signal;
        // The only message must name the list and say it shrank or its disk failed.
        EXPECT_EQ(std::vector<std::string>{"sievra: '" + removalPath +
                                           "': cannot read: it shrank or its disk failed while in use"},
                  linesOf(result.err));
    }
}
#endif

// Where two long byte strings first differ, for a readable failure.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    if (at == expected.size() && at == actual.size()) return "equal";
    // The window starts 40 bytes before the difference, or at 0, and shows up to 80 bytes from
    // there. A difference at byte 100, for example, shows bytes 60 to 139 of each string.
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "first difference at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) +
           " expected, " + std::to_string(actual.size()) + " received\n  expected " +
           visibleBytes(expected.substr(from, 80)) + "\n  received " + visibleBytes(actual.substr(from, 80));
}

TEST_F(Sievra, LargeInputThroughAPipe) {
    // 100k lines, two of them longer than the program's first buffer, read
    // from a pipe so lines are cut wherever the reads happen to end; on one
    // thread and on several, the original then spanning many blocks.
    constexpr int kLines = 100000;
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        // Values fall in [0, 50021), so 100,000 lines must repeat some texts.
        std::string line = "row " + std::to_string(static_cast<long long>(i) * 7919 % 50021);  // repeats
        // Under --crlf and --single-byte, a CR not followed by LF is text. These lines therefore
        // stay whole despite the bare CR.
        if (i % 7 == 0) line += " \xB0\xA1 lone\rCR";
        // Under --crlf an LF without a CR before it is no break either. The line and its "LF" tail
        // stay one line.
        if (i % 11 == 0) line += " lone\nLF";
        // A 3 MiB line of 'L' that is kept. It stands far longer than the program's first buffer.
        if (i == kLines / 2) line = std::string(std::size_t{3} << 20, 'L');      // kept
        // A 2 MiB line of 'M', which is listed for removal three lines below.
        if (i == kLines / 2 + 1) line = std::string(std::size_t{2} << 20, 'M');  // removed
        lines.push_back(std::move(line));
    }
    std::unordered_set<std::string> removed;
    std::string removal;
    // Starting at kLines - 1 and stepping by 3 puts the last line in the list, along with about a
    // third of the other lines.
    for (int i = kLines - 1; i >= 0; i -= 3) {  // the last line among them
        removed.insert(lines[i]);
        removal += lines[i] + "\r\n";
    }
    // 1000 list lines that never appear in the original, so not every list line finds a match.
    for (int i = 0; i < 1000; ++i) removal += "not in the original " + std::to_string(i) + "\r\n";

    std::string original;
    std::vector<const std::string*> kept;
    for (const std::string& line : lines) {
        original += line + "\r\n";
        // A line is kept by its text. A repeat of a listed text elsewhere in the original goes
        // too.
        if (!removed.count(line)) kept.push_back(&line);
    }
    ASSERT_TRUE(removed.count(lines.back()));
    // Less than three quarters of the lines may be kept, so plenty of lines are removed.
    ASSERT_LT(kept.size(), lines.size() * 3 / 4);
    std::string expected;
    // Every kept line gets a CR LF, the last one included, because the original's last line is
    // removed and leaves its break to the line before it.
    for (const std::string* line : kept) expected += *line + "\r\n";  // the removed last line leaves the break

    const std::string removalFile = file("removal.txt", removal);
    for (const char* threads : {"--threads=1", "--threads=3"}) {
        SCOPED_TRACE(threads);
        const ChildResult result =
            run({"--crlf", "--single-byte", threads, "-", removalFile}, original, std::chrono::milliseconds(180000));
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ("", result.err);
        // The bare comparison keeps a failure from printing megabytes. firstDifference shows only
        // the bytes around the first mismatch.
        EXPECT_TRUE(result.out == expected) << firstDifference(expected, result.out);
    }
}

// The names in the test's folder, to see that no temporary file is left.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // The names are sorted, so the order in which the directory lists them does not affect
    // comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const std::string& path) {
    // A missing file gives an empty string, since the failed stream reads nothing.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// -o FILE: the file gets the whole output or keeps what it held, and no
// temporary file stays behind either way.
// Each line once (-u), the lines the lists hold (--common), or both, with
// the options that say which lines are the same; the first of equal lines
// goes out as it stood.
TEST_F(Sievra, UniqueAndCommonLines) {
    // The list's second line is "A " with a trailing blank and an LF break, while its first line
    // ends in CR LF.
    const std::string list = "b\r\nA \nc\n";
    const struct {
        const char* name;
        std::vector<std::string> flags;  // then the original, then the list when `withList`
        std::string original;
        bool withList;
        std::string expected;
    } cases[] = {
        {"-u alone", {"-u"}, "b\na\nb\r\nc\nA\na", false, "b\na\nc\nA\n"},
        {"-u, case and blanks", {"-uit"}, "b\na\nb\r\nc\n A\na", false, "b\na\nc\n"},
        {"-u and a list", {"--unique"}, "a\nb\na\nd\nd\n", true, "a\nd\n"},
        {"--common", {"--common"}, "b\nA\nc\nA \nc\n", true, "b\nc\nA \nc\n"},
        {"--common -u", {"--common", "-u"}, "c\nb\nc\nb\r\nx\n", true, "c\nb\n"},
        {"--common -u, case", {"--common", "-u", "-i", "-t"}, "a\nB\nA\nb\n", true, "a\nB\n"},
        {"-u --crlf: the last line has no break", {"-u", "--crlf"}, "a\r\nb\r\na\r\nc", false, "a\r\nb\r\nc"},
        {"-u, an empty line once", {"-u"}, "\na\n\n\na\n", false, "\na\n"},
        {"-u, UTF-16", {"-u"}, "\xFF\xFE" "a\0\n\0a\0\r\0\n\0b\0"s, false, "\xFF\xFE" "a\0\n\0b\0"s},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.flags;
        arguments.push_back(file("original-" + std::to_string(index) + ".txt", c.original));
        if (c.withList) arguments.push_back(file("list-" + std::to_string(index) + ".txt", list));
        ++index;
        for (const char* threads : {"-j1", "-j2"}) {
            // The thread option is added for one run and then taken off again, so each case runs
            // once on one thread and once on two.
            arguments.push_back(threads);
            const ChildResult result = run(arguments);
            arguments.pop_back();
            EXPECT_EQ(0, result.exitCode) << result.err;
            EXPECT_EQ(visibleBytes(c.expected), visibleBytes(result.out)) << threads;
            EXPECT_EQ("", result.err);
        }
    }
    // From standard input, and in place: the list without its repeats.
    const ChildResult piped = run({"-u", "-"}, "x\ny\nx\n");
    EXPECT_EQ("x\ny\n", piped.out);
    const std::string inPlace = file("in-place.txt", "x\r\ny\r\nx\r\nz\r\ny");
    // -o names the same file as the original, so the file is edited in place and then holds its
    // lines without repeats.
    const ChildResult edited = run({"-u", "-o", inPlace, inPlace});
    EXPECT_EQ(0, edited.exitCode) << edited.err;
    EXPECT_EQ("x\r\ny\r\nz\r\n", contentOf(inPlace));
}

TEST_F(Sievra, OutputFileIsWrittenWholeOrNotAtAll) {
    const std::string removal = file("removal.txt", "b\n");
    const struct {
        const char* name;
        // Rather than "-" itself, the original is then the output file, edited in place.
        std::string original;  // "-" for the output file itself, edited in place
        bool outputExists;
        bool longForm;
        int exitCode;
        std::string expected;  // the output file's bytes afterwards
    } cases[] = {
        {"a new file", "a\nb\nc\n", false, false, 0, "a\nc\n"},
        {"over an old file, --output=", "a\nb\nc\n", true, true, 0, "a\nc\n"},
        {"in place", "-", true, false, 0, "old\n"},
        {"a NUL in the original's second line", "a\nb\0\n"s, true, false, 1, "old\nb\n"},
        {"a NUL, into a new file", "a\nb\0\n"s, false, false, 1, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outputName = "output-" + std::to_string(index++) + ".txt";
        const std::string output = path(outputName);
        // An existing output file starts as "old\nb\n". "b" is in the list, so editing it in place
        // leaves "old\n".
        if (c.outputExists) file(outputName, "old\nb\n");
        const std::string original = c.original == "-" ? output : file("original-" + outputName, c.original);
        // The folder's names are taken before the run, to check afterwards that the run left no
        // temporary file.
        const std::vector<std::string> before = namesIn(dir_);
        const ChildResult result =
            run({c.longForm ? "--output=" + output : "-o", c.longForm ? "-q" : output, original, removal});
        EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
        EXPECT_EQ("", result.out);
        const bool present = fs::exists(output);
        // The output file exists afterwards only if the run succeeded or the file was there
        // before. A failed run into a new file leaves nothing.
        EXPECT_EQ(c.exitCode == 0 || c.outputExists, present);
        if (present) {
            EXPECT_EQ(visibleBytes(c.expected), visibleBytes(contentOf(output)));
        }
        std::vector<std::string> expectedNames = before;
        // The only name the run may add is a new output file from a successful run.
        if (!c.outputExists && c.exitCode == 0) expectedNames.push_back(outputName);
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(expectedNames, namesIn(dir_)) << "a temporary file left behind, or the output missing";
        if (c.exitCode != 0) {
            // A failed run must name the line with the NUL byte.
            EXPECT_NE(std::string::npos, result.err.find("line 2")) << result.err;
        }
    }
}

#ifndef _WIN32
TEST_F(Sievra, OutputFileKeepsItsPermissions) {
    const std::string output = file("output.txt", "old\n");
    // Owner read and write plus group read. The check below masks with perms::all, so no other
    // permission bit may appear.
    fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const ChildResult result = run({"-o", output, file("original.txt", "a\nb\n"), file("removal.txt", "b")});
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("a\n", contentOf(output));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(output).permissions() & fs::perms::all);
}
#endif

// `sievra a.txt r.txt >> a.txt` would read its own output: refused before
// a byte is written, naming the file.
TEST_F(Sievra, StandardOutputThatIsAnInputIsRefused) {
    const std::string original = file("original.txt", "a\nb\n");
    const std::string removal = file("removal.txt", "b\n");
    const std::string second = file("second.txt", "x\n");
    const struct {
        const char* name;
        std::string output;
        int exitCode;
    } cases[] = {
        {"the original", original, 1},
        {"a removal list", second, 1},
        {"another file", file("other.txt", ""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file's content is read before the run, to show that a refused run left it untouched.
        const std::string before = contentOf(c.output);
        ChildOptions options;
        // Three inputs: the original, the removal list, and a second list. Standard output goes to
        // the file being tested.
        options.arguments = {original, removal, second};
        options.output = StandardOutput::file;
        options.outputFile = c.output;
        const ChildResult result = runChild(sievraPath, options, kChildTimeout);
        EXPECT_EQ("", result.startError);
        EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
        if (c.exitCode == 0) {
            // Another file simply receives the output: "b" is removed and "a\n" stays.
            EXPECT_EQ("a\n", contentOf(c.output));
        } else {
            EXPECT_EQ(before, contentOf(c.output));
            EXPECT_EQ(std::vector<std::string>{"sievra: '" + c.output +
                                               "': it is also the output, which would overwrite it while it is read"
                                               " (to edit a file in place, use -o FILE)"},
                      linesOf(result.err));
        }
    }
}

// Every way of giving an option means the same.
TEST_F(Sievra, OptionsTakeTheirValuesEitherWay) {
    const std::string removal = file("removal.txt", "a\n");
    const std::string original = file("original.txt", "A \nb\n");
    // This file's name looks like an option. It is only read as a file because it follows "--".
    const std::string dashed = file("-t.txt", "A \nb\n");  // a file whose name looks like an option
    // Every form asks for -i and -t, so "A " matches the list's "a" and only "b\n" is left. Thread
    // counts and --encoding=utf-8 must not change that.
    const std::vector<std::vector<std::string>> forms = {
        {"--ignore-case", "--trim", original},
        {"-i", "-t", original},
        {"-it", original},
        {"-ti", "-j", "2", original},
        {"-itj2", original},
        {"-it", "--threads", "3", "--encoding", "utf-8", original},
        {"-it", "--", dashed},
    };
    for (const std::vector<std::string>& form : forms) {
        std::string shown;
        for (const std::string& argument : form) shown += argument + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> arguments = form;
        arguments.push_back(removal);
        const ChildResult result = run(arguments);
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ("b\n", result.out);
    }
}

#ifdef __linux__
// Help and version that cannot be written are errors, not successes.
TEST_F(Sievra, HelpAndVersionReportWriteErrors) {
    // Both long and short spellings of help and version must report a failed write with status 1.
    for (const char* option : {"--help", "-h", "--version", "-V"}) {
        SCOPED_TRACE(option);
        ChildOptions options;
        options.arguments = {option};
        options.output = StandardOutput::file;
        options.outputFile = "/dev/full";
        const ChildResult result = runChild(sievraPath, options, kChildTimeout);
        EXPECT_EQ(1, result.exitCode);
        EXPECT_TRUE(startsWith(result.err, "sievra: cannot write the output: ")) << result.err;
    }
}
#endif

#ifndef _WIN32
// Standard input that is a file something has read a part of: the removal
// list is the rest of it, as a read would give, not the file from its start.
TEST_F(Sievra, RemovalListOnStandardInputStartsWhereItStands) {
    const std::string original = file("original.txt", "first\nsecond\nthird\n");
    const std::string removal = file("removal.txt", "first\nthird\n");
    ChildOptions options;
    // The shell reads "first" from the removal file, then replaces itself with sievra, whose
    // standard input still stands after that line. The list is then just "third", so the output is
    // "first\nsecond\n". $0, $1 and $2 are the program, the original and the removal file.
    options.arguments = {"-c", "(read -r line; exec \"$0\" \"$1\" -) < \"$2\"", sievraPath, original, removal};
    const ChildResult result = runChild("/bin/sh", options, kChildTimeout);
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("first\nsecond\n", result.out);
}
#endif

// Any file name works, on Windows too, where the command line is UTF-16: a
// name the console's code page cannot show is shown with '?' in messages.
TEST_F(Sievra, AnyFileNameOpens) {
    const std::u8string name = u8"\uD55C\uAD6D\U0001F600\u00E9.txt";  // Hangul, an emoji, an accented letter
    const fs::path original = dir_ / name;
    {
        // The name is opened through fs::path, which carries its UTF-8 form to the system's own
        // file-name form.
        std::ofstream out(original, std::ios::binary);
        out << "a\nb\n";
    }
    // Copies the UTF-8 code units byte for byte into a std::string, because the child's arguments
    // are std::string.
    const auto utf8 = [](const std::u8string& text) { return std::string(text.begin(), text.end()); };
    const std::string removal = file("removal.txt", "b\n");
    ChildOptions options;
    // The arguments are marked as UTF-8, which lets the file name reach the program intact even on
    // Windows.
    options.utf8Arguments = true;
    options.arguments = {utf8(original.u8string()), removal};
    ChildResult result = runChild(sievraPath, options, kChildTimeout);
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("a\n", result.out);

    // Opening a missing file must name it in the message. On Windows the characters the console
    // cannot show appear as '?'.
    options.arguments = {utf8((dir_ / (u8"missing-" + name)).u8string()), removal};
    result = runChild(sievraPath, options, kChildTimeout);
    EXPECT_EQ(1, result.exitCode);
#ifdef _WIN32
    EXPECT_NE(std::string::npos, result.err.find("missing-?")) << result.err;
#else
    EXPECT_NE(std::string::npos, result.err.find(utf8(u8"missing-" + name))) << result.err;
#endif
    EXPECT_NE(std::string::npos, result.err.find("cannot open")) << result.err;
}

// ---- Files in their own encodings

// UTF-16 bytes of a text given in UTF-16, written here so the test needs no
// converter.
std::string utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        // Each 16-bit unit becomes two bytes: 'a' (0x0061) gives 61 00 in little-endian order and
        // 00 61 in big-endian. A character outside the basic plane is already two units in a
        // u16string, written in order.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

std::string utf16le(std::u16string_view text) { return utf16Bytes(text, false); }
std::string utf16be(std::u16string_view text) { return utf16Bytes(text, true); }

// The few GBK characters used here, byte by byte: 中 D6 D0, 日本 C8 D5 B1 BE, 国 B9 FA.
constexpr char kGbkZhong[] = "\xD6\xD0";
constexpr char kGbkRiben[] = "\xC8\xD5\xB1\xBE";
constexpr char kGbkGuo[] = "\xB9\xFA";

TEST_F(Sievra, ReadsEachFileInItsOwnEncoding) {
    const std::string mark = kMark;
    // The GBK original holds three lines, the last without a break.
    const std::string gbkOriginal = kGbkZhong + "\r\n"s + kGbkRiben + "\r\n" + kGbkGuo;
    const FlaggedCase cases[] = {
        {"UTF-8, CR LF breaks on both sides", {}, "中\r\n日本\r\n国\r\n韩国\r\n", "日本\r\n", "中\r\n国\r\n韩国\r\n"},
        {"UTF-8, CR LF against LF", {}, "中\r\n日本\r\n国\r\n韩国", "日本\n韩国\n", "中\r\n国\r\n"},
        {"a UTF-8 mark on one side", {}, mark + "中\n日本\n", "日本", mark + "中\n"},
        {"UTF-16LE original, UTF-8 list", {}, utf16le(u"\uFEFF中\r\n日本\r\n国"), "日本\n国\n", utf16le(u"\uFEFF中\r\n")},
        {"UTF-16BE original, UTF-16LE list", {}, utf16be(u"\uFEFF中\n日本\n国\n"), utf16le(u"\uFEFF国\r\n"),
         utf16be(u"\uFEFF中\n日本\n")},
        {"UTF-8 original, UTF-16BE list", {}, "中\n日本\n国", utf16be(u"\uFEFF国\r\n中"), "日本\n"},
        {"UTF-16 under --crlf: the original's last line gets no break", {"--crlf"}, utf16le(u"\uFEFFa\r\nb\r\nc\r\n"),
         "b", utf16le(u"\uFEFFa\r\nc")},
        {"GBK named, against UTF-8", {"--encoding=gbk"}, gbkOriginal, "国\n日本", kGbkZhong + "\r\n"s},
        {"UTF-8 against GBK named in capitals", {"--encoding=GBK"}, "中\n日本\n国\n", kGbkRiben + "\r\n"s, "中\n国\n"},
        {"UTF-16LE without a mark, named, against UTF-8", {"--encoding=utf-16le"}, utf16le(u"中\n日本\n国"), "日本\n",
         utf16le(u"中\n国")},
        {"UTF-8 against UTF-16LE without a mark, named", {"--encoding=utf-16le"}, "中\n日本\n国\n", utf16le(u"日本\n"),
         "中\n国\n"},
    };
    expectEach(cases);
}

// The story as a user told it: a list saved with Windows line breaks, in
// UTF-8, minus one line of it; with no options, under any system code page.
TEST_F(Sievra, UnicodeListsWithNoOptions) {
    const std::string original = file("u8.txt", "中\r\n日本\r\n国\r\n韩国\r\n");
    const std::string removal = file("r.txt", "日本\r\n");
    const ChildResult result = run({"--summary", original, removal});
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(visibleBytes("中\r\n国\r\n韩国\r\n"), visibleBytes(result.out));
    const std::vector<std::string> lines = linesOf(result.err);
    ASSERT_EQ(1u, lines.size()) << result.err;
    const std::string prefix =
        "sievra: '" + original + "': 4 lines read, 3 kept, 1 removed; removal list: 1 line read, 1 distinct; ";
    EXPECT_TRUE(startsWith(lines[0], prefix)) << lines[0];
}

#ifndef _WIN32
// Sets the locale of the children started meanwhile: on Linux it names the
// legacy encoding.
class ChildLocale {
public:
    // If LC_ALL was set, its value is kept, so the destructor can put it back.
    explicit ChildLocale(const char* locale) {
        if (const char* old = std::getenv("LC_ALL")) saved_ = old;
        setenv("LC_ALL", locale, 1);
    }
    // The old value is restored, or LC_ALL is removed if it was unset. Children started after this
    // object goes away see the environment as it was.
    ~ChildLocale() {
        if (saved_) {
            setenv("LC_ALL", saved_->c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    // Copying is deleted so that only one object restores LC_ALL.
    ChildLocale(const ChildLocale&) = delete;
    ChildLocale& operator=(const ChildLocale&) = delete;

private:
    std::optional<std::string> saved_;
};
#endif

// A file neither marked nor valid UTF-8 is in the legacy encoding: the
// system's unless --encoding names one. Windows' is its ANSI code page; a
// Linux locale whose character set is UTF-8 or ASCII names none, and then
// bytes are compared as they are, with a warning that names the option.
TEST_F(Sievra, TheSystemsLegacyEncoding) {
    const std::string original = file("gbk.txt", kGbkZhong + "\n"s + kGbkGuo + "\n");
    const std::string removal = file("utf8.txt", "国\n");
#ifdef _WIN32
    // The expected removal only holds when the ANSI code page is 936. Under any other code page
    // the test is skipped.
    if (GetACP() != 936) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 936";
    const ChildResult result = run({original, removal});
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(visibleBytes(kGbkZhong + "\n"s), visibleBytes(result.out));
    EXPECT_EQ("", result.err);
#else
    // Under the "C" locale no legacy encoding is named. The GBK bytes are then compared as they
    // stand, so neither line matches "国" and both stay.
    const ChildLocale locale("C");
    const ChildResult result = run({original, removal});
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(visibleBytes(kGbkZhong + "\n"s + kGbkGuo + "\n"), visibleBytes(result.out));
    // There are two warnings in order: the encoding warning, then "nothing was removed", which
    // names each file's encoding.
    const std::vector<std::string> expected = {
        "sievra: warning: '" + original +
            "' is not UTF-8 and its encoding is unknown, so its lines were compared byte for byte with UTF-8 ones;"
            " name it with --encoding (for example --encoding=gbk)",
        "sievra: warning: nothing was removed: no line of '" + original +
        "' stands in the removal lists; the files are '" + original + "' an unknown encoding, '" + removal +
        "' UTF-8"};
    EXPECT_EQ(expected, linesOf(result.err));
    // The list's side too, and --quiet silences it.
    const ChildResult listSide = run({removal, original});
    // With the files swapped, the GBK file is the removal list. The same encoding warning must
    // still name it.
    EXPECT_NE(std::string::npos, listSide.err.find("'" + original + "' is not UTF-8 and its encoding is unknown"))
        << listSide.err;
    // --quiet leaves standard error empty, dropping both warnings.
    EXPECT_EQ("", run({"--quiet", original, removal}).err);
#endif
}

// Every message about encodings, each run's standard error whole. "{O}" and
// "{R}" stand for the files' names, "..." for anything (a time, a count).
TEST_F(Sievra, MessagesAboutEncodings) {
    const std::string mark = kMark;
    const struct {
        const char* name;
        std::vector<std::string> flags;
        std::string original;
        std::string removal;
        std::vector<std::string> messages;
    } cases[] = {
        {"lines of the original that are not valid UTF-8", {}, mark + "a\xFF\nb\n\xC0\xAF\n", "b\n",
         {"warning: '{O}': 2 lines hold byte sequences that are not valid UTF-8; they were compared byte for byte"}},
        {"a line of a list that is not", {}, "a\nz\n", mark + "\xFF\nz\n",
         {"warning: '{R}': 1 line holds byte sequences that are not valid UTF-8; they were compared byte for byte"}},
        {"a list line with no form in GBK", {"--encoding=gbk"}, kGbkZhong + "\n"s + kGbkGuo + "\n", "😀\n国\n",
         {"warning: '{R}': 1 line has no form in the encoding of '{O}' and cannot match"}},
        {"two such lines, and the summary names the encodings", {"--encoding=gbk", "--summary"},
         kGbkZhong + "\n"s + kGbkGuo + "\n", "😀\n\xC4\xA3\n国\n",
         {"warning: '{R}': 2 lines have no form in the encoding of '{O}' and cannot match",
          "'{O}': 2 lines read, 1 kept, 1 removed; removal list: 3 lines read, ... distinct; '{O}' gbk, '{R}' UTF-8; "
          "..."}},
        {"nothing removed, GBK against UTF-8", {"--encoding=gbk"}, kGbkZhong + "\n"s, "国\n",
         {"warning: nothing was removed: no line of '{O}' stands in the removal lists; the files are '{O}' gbk, '{R}' "
          "UTF-8"}},
        {"nothing removed, UTF-16 against UTF-8", {}, utf16le(u"\uFEFFa\n中"), "国",
         {"warning: nothing was removed: no line of '{O}' stands in the removal lists; the files are '{O}' UTF-16LE "
          "with a byte-order mark, '{R}' UTF-8"}},
        {"nothing removed, a cause named", {}, utf16be(u"\uFEFF中 \n"), "中\n",
         {"warning: nothing was removed; blanks at the ends of lines differ (try --trim); the files are '{O}' UTF-16BE "
          "with a byte-order mark, '{R}' UTF-8"}},
        {"ASCII is named by no message", {"--summary"}, "a\nb\n", utf16le(u"\uFEFFb\n"),
         {"'{O}': 2 lines read, 1 kept, 1 removed; removal list: 1 line read, 1 distinct; ..."}},
        {"--quiet keeps the summary alone", {"--quiet", "--summary", "--encoding=gbk"}, kGbkZhong + "\n"s, "😀\n",
         // A line with no form is read, but no line to remove.
         {"'{O}': 1 line read, 1 kept, 0 removed; removal list: 1 line read, 0 distinct; '{O}' gbk, '{R}' UTF-8; ..."}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.flags;
        const std::string original = file("original-" + std::to_string(index) + ".txt", c.original);
        const std::string removal = file("removal-" + std::to_string(index) + ".txt", c.removal);
        ++index;
        arguments.push_back(original);
        arguments.push_back(removal);
        const ChildResult result = run(arguments);
        EXPECT_EQ(0, result.exitCode) << result.err;
        const std::vector<std::string> lines = linesOf(result.err);
        ASSERT_EQ(c.messages.size(), lines.size()) << result.err;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            std::string expected = "sievra: " + c.messages[k];
            for (const auto& [from, to] : {std::pair{"{O}"s, original}, std::pair{"{R}"s, removal}}) {
                // Starting again after the inserted name means a name that itself contains "{O}"
                // is not replaced a second time.
                for (std::size_t at = 0; (at = expected.find(from, at)) != std::string::npos; at += to.size()) {
                    expected.replace(at, from.size(), to);
                }
            }
            // The parts between the "..." in turn, the first at the start, the last at the end.
            bool matches = true;
            std::size_t at = 0;
            for (std::size_t from = 0;;) {
                const std::size_t gap = expected.find("...", from);
                const std::string part = expected.substr(from, gap == std::string::npos ? gap : gap - from);
                // The first part must open the line. Each later part is searched for from where
                // the previous part ended.
                const std::size_t found = from == 0 ? (startsWith(lines[k], part) ? 0 : std::string::npos)
                                                    : lines[k].find(part, at);
                matches = matches && found != std::string::npos;
                if (!matches) break;
                at = found + part.size();
                // With no "..." left, the last part must end exactly at the line's end. Take
                // "X...Y" against "X12Y": "X" is found at 0, "Y" at 3, and at = 4 is the line's
                // size, so they match.
                if (gap == std::string::npos) {
                    matches = at == lines[k].size();
                    break;
                }
                from = gap + 3;
                // When the expected text ends with "...", anything may follow the last part, and
                // the match stands.
                if (from == expected.size()) break;
            }
            EXPECT_TRUE(matches) << lines[k] << "\nexpected\n" << expected;
        }
    }
}

// UTF-16 without a mark looks like bytes with a NUL in every other place:
// the message says which option reads it.
TEST_F(Sievra, NulBytesThatLookLikeUtf16WithoutAMark) {
    const struct {
        const char* name;
        std::string bytes;
        const char* hint;  // nullptr: none
    } cases[] = {
        {"UTF-16LE", "a\0\r\0\n\0b\0"s, "--encoding=utf-16le"},
        {"UTF-16BE", "\0a\0\r\0\n\0b\0c"s, "--encoding=utf-16be"},
        {"NULs on both sides", "a\0\0b\0\0c\0\0d"s, nullptr},
    };
    const std::string text = file("text.txt", "x\n");
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("nul-" + std::to_string(index++) + ".txt", c.bytes);
        // Each file is tried both as the original and as the removal list. The message must be the
        // same either way.
        for (const bool asOriginal : {true, false}) {
            const ChildResult result = run(asOriginal ? std::vector<std::string>{path, text}
                                                      : std::vector<std::string>{text, path});
            EXPECT_EQ(1, result.exitCode);
            const std::vector<std::string> lines = linesOf(result.err);
            ASSERT_EQ(1u, lines.size()) << result.err;
            EXPECT_TRUE(startsWith(lines[0], "sievra: '" + path + "': not a text file: line 1 holds a NUL byte"))
                << lines[0];
            const std::string hint =
                c.hint ? " (if it is UTF-16 without a byte-order mark, name it: "s + c.hint + ")" : "";
            // ends_with("") is true, so the !hint.empty() test makes the left side false when no
            // hint is expected. The hint must appear exactly when the case names one.
            EXPECT_EQ(c.hint != nullptr, lines[0].ends_with(hint) && !hint.empty()) << lines[0];
        }
    }
}

TEST_F(Sievra, UnknownEncodingNamesAreUsageErrors) {
    const std::string original = file("original.txt", "a\n");
    const std::string removal = file("removal.txt", "a\n");
    // No UTF-32, no page whose ASCII is not ASCII (EBCDIC 037), no page
    // number beyond 65535, no name near a known one.
    for (const char* name : {"utf-32", "cp037", "cp70000", "gbk2", "cp"}) {
        SCOPED_TRACE(name);
        const ChildResult result = run({"--encoding=" + std::string(name), original, removal});
        EXPECT_EQ(2, result.exitCode);
        EXPECT_EQ("", result.out);
        // After the quoted name, an opening parenthesis must follow.
        EXPECT_TRUE(startsWith(result.err, "sievra: unknown encoding '" + std::string(name) + "' (")) << result.err;
        EXPECT_NE(std::string::npos, result.err.find("--help")) << result.err;
    }
}

// Under Wine the program path arrives as a Linux path; Wine maps / to Z:.
std::string programPath(std::string path) {
#ifdef _WIN32
    if (startsWith(path, "/")) {
        for (char& c : path) c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
#endif
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sievra_cli_tests [GoogleTest options] PATH-OF-SIEVRA\n");
        return 2;
    }
    // The path is stored before RUN_ALL_TESTS, because every test starts the program from
    // sievraPath.
    sievraPath = programPath(argv[1]);
    return RUN_ALL_TESTS();
}
