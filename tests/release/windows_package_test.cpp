// The Windows package as a user meets it: the zip unpacked into an empty
// folder (the test's fixtures do that) makes one folder named after the
// program and its version, holding the two programs and a README.txt for
// Notepad, and both programs work from there.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/visible_bytes.h"
#include "support/window_input.h"
#include "support/window_program.h"

namespace {

std::string unpacked;  // the folder the zip was unpacked into

constexpr char kFolderName[] = "KorvelSievra-" KORVEL_VERSION;
// Where the zip's files are.
std::string programFolder() { return unpacked + "\\" + kFolderName; }

// The names in a folder, files and folders alike, sorted.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// One folder at the zip's top, and nothing more in it than the three files.
TEST(WindowsPackage, HoldsOneFolderWithTheTwoProgramsAndAReadMe) {
    EXPECT_EQ(std::vector<std::string>{kFolderName}, entriesOf(unpacked)) << "in " << unpacked;
    const std::vector<std::string> expected = {"KorvelSievra.exe", "README.txt", "sievra.exe"};
    EXPECT_EQ(expected, entriesOf(programFolder())) << "in " << programFolder();
}

// Readable in Notepad whatever the system's code page: printable ASCII,
// every line ended by CR LF.
TEST(WindowsPackage, ReadMeIsPlainTextWithCrLfLineEnds) {
    const std::string text = readFile(programFolder() + "\\README.txt");
    ASSERT_FALSE(text.empty()) << "no README.txt, or an empty one";
    int line = 1;
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::string where = "line " + std::to_string(line) + ": ";
        if (c == '\n') {
            if (i == 0 || text[i - 1] != '\r') faults.push_back(where + "an LF without a CR before it");
            ++line;
        } else if (c == '\r') {
            if (i + 1 == text.size() || text[i + 1] != '\n') faults.push_back(where + "a CR without an LF after it");
        } else if (c < 0x20 || c > 0x7E) {
            faults.push_back(where + "byte " + std::to_string(c));
        }
    }
    EXPECT_EQ(std::vector<std::string>{}, faults);
    EXPECT_TRUE(text.ends_with("\r\n")) << "the last line has no line end";
    EXPECT_NE(std::string::npos, text.find("KorvelSievra " KORVEL_VERSION)) << "the version is not named";
}

TEST(WindowsPackage, TheWindowStartsFromTheUnpackedFolderAndEndsWith0WhenClosed) {
    WindowProgram program(programFolder() + "\\KorvelSievra.exe", programFolder());
    HWND main = nullptr;
    ASSERT_TRUE(mainWindowShown(program, main));
    EXPECT_EQ(kMainTitle, windowText(main));
    closeAndExpectExitCode0(program, main);
}

// The example the window shows below its boxes.
TEST(WindowsPackage, SievraFromTheUnpackedFolderRemovesTheWindowsExample) {
    TempFolder work;
    const std::string original = work.path() + "\\original.txt";
    const std::string removal = work.path() + "\\removal.txt";
    ASSERT_TRUE(writeFile(original, "11111\r\n22222\r\n33333\r\n44444"));
    ASSERT_TRUE(writeFile(removal, "22222\r\n33333\r\n"));
    ChildOptions options;
    options.arguments = {original, removal};
    const ChildResult result = runChild(programFolder() + "\\sievra.exe", options);
    ASSERT_EQ("", result.startError);
    ASSERT_TRUE(result.finished) << "sievra did not finish within " << kChildTimeout.count() << " ms";
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(visibleBytes("11111\r\n44444"), visibleBytes(result.out));
    EXPECT_EQ("", result.err);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: windows_package_tests [GoogleTest options] UNPACKED-FOLDER\n");
        return 2;
    }
    unpacked = windowsPath(argv[1]);
    return RUN_ALL_TESTS();
}
