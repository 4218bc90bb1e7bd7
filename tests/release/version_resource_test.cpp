// Each Windows program's version resource, read back the way the file's
// properties in Windows read it: the fixed part for the version numbers, the
// translation for the block of strings, then each string by name.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "resource_ids.h"
#include "support/window_program.h"

namespace {

// Filled by main before any test runs and keyed by the text after a path's last backslash, so each
// test looks up its program by bare file name; a later argument with the same file name replaces
// an earlier one.
std::map<std::string, std::string> pathByFileName;  // from the command line

struct ProgramCase {
    const char* fileName;
    const char* internalName;
    const char* description;
};

// Lets GoogleTest show a failing parameter by its file name rather than as raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.fileName; }

// Spelled out apart from the build files that set them.
constexpr char kProductName[] = "KorvelSievra";
constexpr char kCompanyName[] = "Korvel";
constexpr char kLegalCopyright[] = "Copyright (C) 2026 Korvel";
// Each entry becomes one instance of the VersionResource suite, named by its internalName, so
// internal names must stay distinct and use only letters, digits and underscores.
constexpr ProgramCase kPrograms[] = {
    {"KorvelSievra.exe", "KorvelSievra", "KorvelSievraV3: removes the listed lines from a list"},
    {"sievra.exe", "sievra", "sievra: removes the listed lines from a list (command line)"},
};

// The project's version as the fixed part holds it: two DWORDs, 16 bits a part.
struct VersionNumbers {
    DWORD high = 0;
    DWORD low = 0;
};

// Parts that sscanf does not read stay 0, so "3.1.4" gives high (3 << 16) | 1 = 0x00030001 and low
// (4 << 16) | 0 = 0x00040000; fewer than three parts fails the test but still returns what was
// read.
VersionNumbers projectVersion() {
    unsigned parts[4] = {};
    const int read = std::sscanf(KORVEL_VERSION, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    EXPECT_GE(read, 3) << "KORVEL_VERSION " << KORVEL_VERSION;
    return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
}

// Eight zero-padded uppercase digits, so a mismatch shows which 16-bit half differs, as in
// 00030001 against 00030002.
std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    return text;
}

class VersionResource : public testing::TestWithParam<ProgramCase> {
protected:
    // Reads the whole version block into data_ once per test; a fatal failure here skips the test
    // body, so query never runs on an empty buffer.
    void SetUp() override {
        const auto found = pathByFileName.find(GetParam().fileName);
        ASSERT_NE(pathByFileName.end(), found) << "no path of " << GetParam().fileName << " on the command line";
        path_ = found->second;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path_.c_str(), &ignored);
        ASSERT_NE(0u, size) << path_ << " has no version resource (error " << GetLastError() << ")";
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path_.c_str(), 0, size, data_.data())) << path_;
    }

    // The value at `key`, or false when there is none.
    bool query(const std::string& key, void*& value, UINT& length) {
        value = nullptr;
        length = 0;
        // The call can succeed without giving a pointer, so both are required; the value points
        // into data_ and stays valid only while data_ is unchanged.
        return VerQueryValueA(data_.data(), key.c_str(), &value, &length) && value != nullptr;
    }

    std::string path_;
    std::vector<char> data_;
};

TEST_P(VersionResource, FixedPartHoldsTheProjectVersion) {
    void* value = nullptr;
    UINT length = 0;
    // A lone backslash asks for the root block, the fixed part; its length is checked before the
    // cast below reads it.
    ASSERT_TRUE(query("\\", value, length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(hex(VS_FFI_SIGNATURE), hex(fixed.dwSignature));
    const VersionNumbers version = projectVersion();
    EXPECT_EQ(hex(version.high), hex(fixed.dwFileVersionMS)) << "file version, " << KORVEL_VERSION;
    EXPECT_EQ(hex(version.low), hex(fixed.dwFileVersionLS)) << "file version, " << KORVEL_VERSION;
    EXPECT_EQ(hex(version.high), hex(fixed.dwProductVersionMS)) << "product version, " << KORVEL_VERSION;
    EXPECT_EQ(hex(version.low), hex(fixed.dwProductVersionLS)) << "product version, " << KORVEL_VERSION;
    EXPECT_EQ(hex(VFT_APP), hex(fixed.dwFileType));
}

TEST_P(VersionResource, StringsNameTheMakerTheProductAndTheProgram) {
    const ProgramCase& program = GetParam();
    void* value = nullptr;
    UINT length = 0;
    // Translation holds pairs of language and code-page WORDs; only the first pair is used, so
    // language 0x0409 with code page 0x04B0 gives the block "\StringFileInfo\040904B0\".
    ASSERT_TRUE(query("\\VarFileInfo\\Translation", value, length)) << "no translation";
    ASSERT_GE(length, 2 * sizeof(WORD));
    const WORD* translation = static_cast<const WORD*>(value);
    char block[32];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04X%04X\\", translation[0], translation[1]);

    const struct {
        const char* name;
        std::string expected;
    } strings[] = {
        {"CompanyName", kCompanyName},
        {"LegalCopyright", kLegalCopyright},
        {"ProductName", kProductName},
        {"ProductVersion", KORVEL_VERSION},
        {"FileVersion", KORVEL_VERSION},
        {"FileDescription", program.description},
        {"OriginalFilename", program.fileName},
        {"InternalName", program.internalName},
    };
    for (const auto& string : strings) {
        SCOPED_TRACE(std::string(block) + string.name);
        // A missing string records a failure and moves on, so one run reports every missing name.
        if (!query(block + std::string(string.name), value, length)) {
            ADD_FAILURE() << "missing";
            continue;
        }
        const char* text = static_cast<const char*>(value);
        // The reported length may or may not count the closing NUL, so the text is cut at the
        // first NUL within it and both forms compare equal.
        EXPECT_EQ(string.expected, std::string(text, std::find(text, text + length, '\0')));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionResource, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                             return std::string(info.param.internalName);
                         });

// The version resource comes from a resource file of its own: linked beside
// the icon's, it must not push the icon out.
TEST(VersionResource, TheWindowProgramKeepsItsIcon) {
    const auto found = pathByFileName.find("KorvelSievra.exe");
    ASSERT_NE(pathByFileName.end(), found);
    // Mapped as a data file, so none of the program's code runs; only its resources are read.
    // EXPECT does not return, so FreeLibrary runs even when the icon is missing.
    HMODULE module = LoadLibraryExA(found->second.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, module) << found->second << ", error " << GetLastError();
    const bool hasIcon = FindResourceA(module, MAKEINTRESOURCEA(IDI_PROGRAM), RT_GROUP_ICON) != nullptr;
    EXPECT_TRUE(hasIcon) << "no icon group " << IDI_PROGRAM << " in " << found->second;
    FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
    // Runs first so GoogleTest strips its own options from argv, leaving only the program paths;
    // with none, exit code 2 comes before any test.
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: version_resource_tests [GoogleTest options] PROGRAM...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string path = windowsPath(argv[i]);
        // With no backslash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path
        // becomes the key.
        pathByFileName[path.substr(path.find_last_of('\\') + 1)] = path;
    }
    return RUN_ALL_TESTS();
}
