// sievra: removes from one list every line that stands in another, for lists
// too large to paste into the window. Same line rules as the window; the
// output is exactly what the window's result box would receive.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "active_code_page.h"
#include "fatal_error.h"
#include "filter.h"
#include "lead_bytes.h"
#include "system_io.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Beyond this, more threads only hold more of the original in memory.
constexpr unsigned kMostThreads = 64;

constexpr char kUsage[] =
    "Usage: sievra [--double-byte | --single-byte | --code-page=N] [--lf] [--threads=N]\n"
    "              ORIGINAL REMOVAL\n"
    "Writes every line of ORIGINAL that is not byte-for-byte equal to some line\n"
    "of REMOVAL, in order. Either file may be '-' for standard input (not both).\n"
    "\n"
    "Lines end at CR LF; a lone CR or LF is part of its line. Each kept line is\n"
    "written with its CR LF, except the original's last line, which never gets one.\n"
    "\n"
    "  --code-page=N  split by the lead bytes of Windows code page N (936, 932,\n"
    "                 949, 950, 1361; single-byte pages and 65001 have none)\n"
    "  --double-byte  every byte from 0x80 up takes the next byte with it\n"
    "  --single-byte  no two-byte characters: CR LF breaks a line wherever it is\n"
    "                 (the default, except on Windows: the system's code page)\n"
    "  --lf           lines end at LF alone (Unix files); a CR is an ordinary byte\n"
    "  --threads=N    decide lines on N threads, 1 to 64 (default: one a processor);\n"
    "                 the output is the same for any N\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "A UTF-8 byte-order mark opening a file is not part of its first line; the\n"
    "original's is written through. Exit status: 0 on success, 1 when a file\n"
    "cannot be read or is not text or the output cannot be written, 2 on bad usage.\n";

struct Options {
    LeadByteTable leadBytes;
    LineBreak lineBreak = LineBreak::crLf;
    unsigned threads = 1;
    const char* originalPath = nullptr;
    const char* removalPath = nullptr;
};

// Every message of the program: "sievra: " and the text, on standard error.
void tell(const std::string& text) { std::fprintf(stderr, "sievra: %s\n", text.c_str()); }

[[noreturn]] void usageError(const std::string& problem) {
    tell(problem + "\nTry 'sievra --help' for more information.");
    std::exit(kExitUsage);
}

[[noreturn]] void fail(const std::string& problem) {
    tell(problem);
    std::exit(kExitFailure);
}

unsigned processorCount() {
    const unsigned count = std::thread::hardware_concurrency();  // 0 when unknown
    return count == 0 ? 1 : std::min(count, kMostThreads);
}

Options parseArguments(int argc, char** argv) {
    Options options;
    options.leadBytes = activeCodePageLeadBytes();
    options.threads = processorCount();
    const char* operands[2] = {};
    int operandCount = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || argument.substr(0, 1) != "-") {
            if (operandCount == 2) usageError("too many operands: '" + std::string(argument) + "'");
            operands[operandCount++] = argv[i];
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (argument == "--version") {
            std::printf("sievra %s\n", KORVEL_VERSION);
            std::exit(0);
        } else if (argument == "--double-byte") {
            options.leadBytes = allHighBytesLead();
        } else if (argument == "--single-byte") {
            options.leadBytes = noLeadBytes();
        } else if (argument == "--lf") {
            options.lineBreak = LineBreak::lf;
        } else if (argument.substr(0, 12) == "--code-page=") {
            const std::string number(argument.substr(12));
            char* end = nullptr;
            const long codePage = std::strtol(number.c_str(), &end, 10);
            if (number.empty() || *end != '\0' || codePage <= 0 || codePage > 65535 ||
                !leadBytesOfCodePage(static_cast<int>(codePage), options.leadBytes)) {
                usageError("unknown code page '" + number + "'");
            }
        } else if (argument.substr(0, 10) == "--threads=") {
            const std::string number(argument.substr(10));
            // Digits alone: strtoul would also take a sign or leading spaces.
            const bool digits = !number.empty() && number.size() <= 3 &&
                                number.find_first_not_of("0123456789") == std::string::npos;
            const unsigned long count = digits ? std::strtoul(number.c_str(), nullptr, 10) : 0;
            if (count < 1 || count > kMostThreads) {
                usageError("invalid thread count '" + number + "' (1 to " + std::to_string(kMostThreads) + ")");
            }
            options.threads = static_cast<unsigned>(count);
        } else {
            usageError("unknown option '" + std::string(argument) + "'");
        }
    }
    if (operandCount < 2) usageError(operandCount == 0 ? "missing ORIGINAL and REMOVAL" : "missing REMOVAL");
    options.originalPath = operands[0];
    options.removalPath = operands[1];
    if (std::strcmp(options.originalPath, "-") == 0 && std::strcmp(options.removalPath, "-") == 0) {
        usageError("ORIGINAL and REMOVAL cannot both be standard input");
    }
    return options;
}

std::string displayName(const char* path) {
    return std::strcmp(path, "-") == 0 ? std::string("standard input") : "'" + std::string(path) + "'";
}

[[noreturn]] void fileError(const char* path, const std::string& problem) { fail(displayName(path) + ": " + problem); }

int openOperand(const char* path) {
    if (std::strcmp(path, "-") == 0) return kStandardInput;
    std::string error;
    const int fd = openForReading(path, error);
    if (fd < 0) fileError(path, "cannot open: " + error);
    return fd;
}

// Ends the program when reading `path` failed or found it not to be text.
void checkRead(const char* path, FilterOutcome outcome, const std::string& ioError) {
    if (outcome == FilterOutcome::readFailed) fileError(path, "cannot read: " + ioError);
    if (outcome == FilterOutcome::notText) fileError(path, "not a text file (it holds NUL bytes; UTF-16?)");
}

void warnAboutLfBreaks(const char* path, const TextTraits& traits, LineBreak lineBreak) {
    if (lineBreak == LineBreak::crLf && traits.hasLf() && !traits.hasLineBreak) {
        tell("warning: " + displayName(path) +
             " has LF line breaks but no CR LF; its LFs were kept inside lines (use --lf for Unix line breaks)");
    }
}

}  // namespace

void fatalError(int code, const char* message) {
    std::fflush(stdout);
    const std::string text = messageForTerminal(message ? message : "");
    tell(code != 0 ? "error " + std::to_string(code) + ": " + text : text);
    std::fflush(stderr);
    std::_Exit(kExitFailure);
}

int main(int argc, char** argv) {
    prepareStandardStreams();
    const Options options = parseArguments(argc, argv);
    const FilterSettings settings{&options.leadBytes, options.lineBreak, options.threads};

    // Both files open before anything is written, so a missing one costs no output.
    const int originalFd = openOperand(options.originalPath);
    const int removalFd = openOperand(options.removalPath);

    // The reason of a failed read or write, taken before anything else can change errno.
    std::string ioError;
    auto readFrom = [&ioError](int fd) {
        return [&ioError, fd](char* into, std::size_t capacity) {
            const long long got = readSome(fd, into, capacity);
            if (got < 0) ioError = lastErrorText();
            return got;
        };
    };

    const RemovalSet removal(readFrom(removalFd), settings, fileLength(removalFd));
    checkRead(options.removalPath, removal.outcome(), ioError);
    warnAboutLfBreaks(options.removalPath, removal.traits(), options.lineBreak);

    const FilterReport report =
        filterOriginal(readFrom(originalFd), removal, settings, [&](const char* bytes, std::size_t length) {
            const bool written = writeAll(kStandardOutput, bytes, length);
            if (!written) ioError = lastErrorText();
            return written;
        });
    if (report.outcome == FilterOutcome::writeFailed) fail("cannot write the output: " + ioError);
    checkRead(options.originalPath, report.outcome, ioError);
    warnAboutLfBreaks(options.originalPath, report.originalTraits, options.lineBreak);
    return 0;
}
