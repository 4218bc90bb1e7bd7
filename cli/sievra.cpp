// sievra: removes from one list every line that stands in another, for lists
// too large to paste into the window. Same line rules as the window; the
// output is exactly what the window's result box would receive.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "active_code_page.h"
#include "fatal_error.h"
#include "filter.h"
#include "lead_bytes.h"
#include "mismatch.h"
#include "progress.h"
#include "system_io.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Beyond this, more threads only hold more of the original in memory.
constexpr unsigned kMostThreads = 64;

constexpr char kUsage[] =
    "Usage: sievra [OPTION...] ORIGINAL REMOVAL [REMOVAL...]\n"
    "Writes every line of ORIGINAL that stands in no REMOVAL list, in order.\n"
    "Any one file may be '-' for standard input.\n"
    "\n"
    "Lines end at CR LF; a lone CR or LF is part of its line. Each kept line is\n"
    "written with its CR LF, except the original's last line, which never gets one.\n"
    "Lines match when they are equal byte for byte, unless options say otherwise.\n"
    "\n"
    "Lines:\n"
    "  --lf           lines end at LF, and a CR just before it belongs to the\n"
    "                 break: files from Windows, Unix or both match alike; each\n"
    "                 kept line is written with the ending it had\n"
    "  --code-page=N  split by the lead bytes of Windows code page N (936, 932,\n"
    "                 949, 950, 1361; single-byte pages and 65001 have none)\n"
    "  --double-byte  every byte from 0x80 up takes the next byte with it\n"
    "  --single-byte  no two-byte characters: CR LF breaks a line wherever it is\n"
    "                 (the default, except on Windows: the system's code page)\n"
    "Matching:\n"
    "  --ignore-case  ASCII letters match whatever their case\n"
    "  --trim         blanks and tabs at either end of a line do not count (under\n"
    "                 code page 936, nor does the ideographic space); the kept\n"
    "                 line is written as it was\n"
    "Messages:\n"
    "  --summary      at the end, tell how many lines were read, kept and removed\n"
    "  --quiet        no warnings and no progress\n"
    "Other:\n"
    "  --threads=N    decide lines on N threads, 1 to 64 (default: one a processor);\n"
    "                 the output is the same for any N\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "Examples:\n"
    "  sievra customers.txt unsubscribed.txt bounced.txt > mailing.txt\n"
    "      removes the lines of both lists at once\n"
    "  sievra --lf --trim --ignore-case all.txt blocked.txt > allowed.txt\n"
    "      lists saved on Windows and on Linux, with stray blanks and capitals\n"
    "\n"
    "A UTF-8 byte-order mark opening a file is not part of its first line; the\n"
    "original's is written through. While a long run lasts, a progress line shows\n"
    "on standard error when it is a terminal.\n"
    "Exit status: 0 on success, 1 when a file cannot be read or is not text or the\n"
    "output cannot be written, 2 on bad usage. When the reader of the output goes\n"
    "away, sievra stops quietly, as other filters do.\n";

struct Options {
    LeadByteTable leadBytes;
    LineBreak lineBreak = LineBreak::crLf;
    unsigned threads = 1;
    bool trim = false;
    bool ignoreCase = false;
    bool summary = false;
    bool quiet = false;
    const char* originalPath = nullptr;
    std::vector<const char*> removalPaths;
};

// The progress line while one may be on the terminal, so that messages
// clear it first.
Progress* progressShown = nullptr;

// Every message of the program: "sievra: " and the text, on standard error.
void tell(const std::string& text) {
    if (progressShown) {
        progressShown->print("sievra: " + text);
    } else {
        std::fprintf(stderr, "sievra: %s\n", text.c_str());
    }
}

// Clears the progress line for good: the program ends, or has only its last
// words left to say.
void finishProgress() {
    if (progressShown) progressShown->finish();
    progressShown = nullptr;
}

[[noreturn]] void usageError(const std::string& problem) {
    tell(problem + "\nTry 'sievra --help' for more information.");
    std::exit(kExitUsage);
}

[[noreturn]] void fail(const std::string& problem) {
    finishProgress();
    tell(problem);
    std::exit(kExitFailure);
}

unsigned processorCount() {
    const unsigned count = std::thread::hardware_concurrency();  // 0 when unknown
    return count == 0 ? 1 : std::min(count, kMostThreads);
}

bool isStandardInput(const char* path) { return std::strcmp(path, "-") == 0; }

Options parseArguments(int argc, char** argv) {
    Options options;
    options.leadBytes = activeCodePageLeadBytes();
    options.threads = processorCount();
    std::vector<const char*> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || argument.substr(0, 1) != "-") {
            operands.push_back(argv[i]);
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
        } else if (argument == "--trim") {
            options.trim = true;
        } else if (argument == "--ignore-case") {
            options.ignoreCase = true;
        } else if (argument == "--summary") {
            options.summary = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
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
    if (operands.size() < 2) usageError(operands.empty() ? "missing ORIGINAL and REMOVAL" : "missing REMOVAL");
    if (std::count_if(operands.begin(), operands.end(), isStandardInput) > 1) {
        usageError("standard input ('-') can be only one of the files");
    }
    options.originalPath = operands[0];
    options.removalPaths.assign(operands.begin() + 1, operands.end());
    return options;
}

// The ideographic space is a blank only where it is one character: in
// code page 936's text.
bool splitsAsCodePage936(const LeadByteTable& leadBytes) {
    LeadByteTable gbk;
    return leadBytesOfCodePage(936, gbk) && gbk.isLead == leadBytes.isLead;
}

std::string displayName(const char* path) {
    if (isStandardInput(path)) return "standard input";
    std::string name = "'";
    name += path;
    name += '\'';
    return name;
}

[[noreturn]] void fileError(const char* path, const std::string& problem) { fail(displayName(path) + ": " + problem); }

int openOperand(const char* path) {
    if (isStandardInput(path)) return kStandardInput;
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

// How a file ends most of its lines; `none` when it has no LF.
enum class Endings { none, crLf, lf };

Endings endingsOf(const TextTraits& traits) {
    if (!traits.hasLf()) return Endings::none;
    const std::size_t loneLineFeeds = traits.lineFeeds - std::min(traits.lineFeeds, traits.lineBreaks);
    return loneLineFeeds > traits.lineBreaks ? Endings::lf : Endings::crLf;
}

// Under CR LF breaks, a file whose lines end in LF alone is read as one long
// line, and lines with different endings never match: says so for each file
// concerned. Returns whether anything was said.
bool warnAboutLineEndings(const std::vector<std::pair<const char*, TextTraits>>& files, LineBreak lineBreak) {
    if (lineBreak != LineBreak::crLf) return false;
    bool warned = false;
    for (const auto& [path, traits] : files) {
        if (traits.hasLf() && !traits.hasLineBreak()) {
            tell("warning: " + displayName(path) +
                 " has LF line breaks but no CR LF; its LFs were kept inside lines"
                 " (use --lf, which takes LF and CR LF breaks alike)");
            warned = true;
        }
    }
    if (warned) return true;
    // Files with CR LF breaks that mostly end their lines otherwise.
    const auto& [originalPath, originalTraits] = files.front();
    const Endings originalEndings = endingsOf(originalTraits);
    for (std::size_t k = 1; k < files.size() && originalEndings != Endings::none; ++k) {
        const Endings endings = endingsOf(files[k].second);
        if (endings == Endings::none || endings == originalEndings) continue;
        const auto name = [](Endings e) { return e == Endings::crLf ? "CR LF" : "LF"; };
        tell("warning: " + displayName(originalPath) + " ends most lines with " + name(originalEndings) + " but " +
             displayName(files[k].first) + " with " + name(endings) +
             ", and lines match only with the same ending (use --lf to match them anyway)");
        return true;
    }
    return false;
}

// Nothing removed although both sides had lines: the likely cause, when one
// is visible, and the option that helps.
void warnThatNothingWasRemoved(const char* originalPath, bool endingsDiffer, const Mismatch& mismatch) {
    std::vector<std::string> causes;
    std::string options;
    if (endingsDiffer) {
        causes.push_back("the line endings differ");
        options += " --lf";
    }
    if (mismatch.byteOrderMark) causes.push_back("byte-order marks open lines of one side only");
    if (mismatch.blanks) {
        causes.push_back("blanks at the ends of lines differ");
        options += " --trim";
    }
    if (mismatch.letterCase) {
        causes.push_back("letters differ in case");
        options += " --ignore-case";
    }
    if (causes.empty()) {
        tell("warning: nothing was removed: no line of " + displayName(originalPath) + " stands in the removal lists");
        return;
    }
    std::string text = "warning: nothing was removed; ";
    for (std::size_t k = 0; k < causes.size(); ++k) text += (k > 0 ? ", " : "") + causes[k];
    if (!options.empty()) text += " (try" + options + ")";
    tell(text);
}

// "1 line", "2 lines".
std::string countOf(std::size_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string summaryOf(const char* originalPath, const FilterReport& report, const RemovalSet& removal,
                      double seconds) {
    std::size_t removalLines = 0;
    for (const RemovalSet::List& list : removal.lists()) removalLines += list.lines;
    const std::size_t lists = removal.lists().size();
    char time[32];
    std::snprintf(time, sizeof time, "%.3f s", seconds);
    return displayName(originalPath) + ": " + countOf(report.linesRead, "line") + " read, " +
           std::to_string(report.linesKept) + " kept, " + std::to_string(report.linesRead - report.linesKept) +
           " removed; " + (lists == 1 ? "removal list" : countOf(lists, "removal list")) + ": " +
           countOf(removalLines, "line") + " read, " + std::to_string(removal.index().size()) + " distinct; " + time;
}

// The start of the original, kept as it is read, for a second look at its
// lines should nothing be removed.
constexpr std::size_t kSampleBytes = std::size_t{1} << 16;

// Reads a file for the filter, noting the reason of a failure before
// anything else can change errno.
struct FileReads {
    int fd;
    std::string& ioError;
    Progress& progress;
    std::string* sample = nullptr;

    long long operator()(char* into, std::size_t capacity) {
        const long long got = readSome(fd, into, capacity);
        if (got < 0) {
            ioError = lastErrorText();
            return got;
        }
        progress.noteRead(into, static_cast<std::size_t>(got));
        if (sample && sample->size() < kSampleBytes) {
            sample->append(into, std::min(static_cast<std::size_t>(got), kSampleBytes - sample->size()));
        }
        return got;
    }
};

}  // namespace

void fatalError(int code, const char* message) {
    std::fflush(stdout);
    const std::string text = messageForTerminal(message ? message : "");
    tell(code != 0 ? "error " + std::to_string(code) + ": " + text : text);
    std::fflush(stderr);
    std::_Exit(kExitFailure);
}

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    prepareStandardStreams();
    const Options options = parseArguments(argc, argv);
    FilterSettings settings{&options.leadBytes, options.lineBreak, options.threads};
    settings.trim = options.trim;
    settings.ideographicSpaceIsBlank = splitsAsCodePage936(options.leadBytes);  // counts under --trim
    settings.ignoreCase = options.ignoreCase;

    // Every file opens before anything is written, so a missing one costs no output.
    const int originalFd = openOperand(options.originalPath);
    std::vector<int> removalFds;
    for (const char* path : options.removalPaths) removalFds.push_back(openOperand(path));

    Progress progress(!options.quiet);
    progressShown = &progress;
    std::string ioError;
    std::vector<FileReads> removalReads;
    for (const int fd : removalFds) removalReads.push_back({fd, ioError, progress});
    std::vector<RemovalSource> removalSources;
    std::vector<MappedFile> removalMaps;
    std::uint64_t removalBytes = 0;
    for (std::size_t k = 0; k < removalFds.size(); ++k) {
        // A file is mapped rather than copied: a large list then costs
        // neither the copy nor the clearing of fresh memory for it.
        const std::size_t length = fileLength(removalFds[k]);
        const MappedFile& map = removalMaps.emplace_back(removalFds[k], length);
        map.endWithMessageIfUnreadable("sievra: " + displayName(options.removalPaths[k]) +
                                       ": cannot read: it shrank or its disk failed while in use");
        removalSources.push_back({removalReads[k], length, {map.bytes(), map.length()}});
        removalBytes += length;
    }
    // A list of unknown size leaves the share read unknown.
    const bool sizesKnown = std::all_of(removalSources.begin(), removalSources.end(),
                                        [](const RemovalSource& source) { return source.expectedLength > 0; });
    progress.removalStarted(sizesKnown ? removalBytes : 0);
    for (const MappedFile& map : removalMaps) progress.noteRead(map.bytes(), map.length());  // in hand at once
    const RemovalSet removal(removalSources, settings);
    if (removal.outcome() != FilterOutcome::done) {
        checkRead(options.removalPaths[removal.failedList()], removal.outcome(), ioError);
    }

    std::string sample;
    FileReads originalReads{originalFd, ioError, progress, &sample};
    progress.originalStarted(displayName(options.originalPath), fileLength(originalFd));
    const auto writeOut = [&](const char* bytes, std::size_t length) {
        if (writeAll(kStandardOutput, bytes, length)) return true;
        if (lastWriteFoundPipeClosed()) {
            finishProgress();
            endAsOnClosedPipe();
        }
        ioError = lastErrorText();
        return false;
    };
    const FilterReport report = filterOriginal(originalReads, removal, settings, writeOut);
    finishProgress();
    if (report.outcome == FilterOutcome::writeFailed) fail("cannot write the output: " + ioError);
    checkRead(options.originalPath, report.outcome, ioError);

    if (!options.quiet) {
        std::vector<std::pair<const char*, TextTraits>> files = {{options.originalPath, report.originalTraits}};
        for (std::size_t k = 0; k < removal.lists().size(); ++k) {
            files.emplace_back(options.removalPaths[k], removal.lists()[k].traits);
        }
        const bool endingsDiffer = warnAboutLineEndings(files, options.lineBreak);
        const bool removalHasLines = std::any_of(removal.lists().begin(), removal.lists().end(),
                                                 [](const RemovalSet::List& list) { return list.lines > 0; });
        if (report.linesRead > 0 && report.linesKept == report.linesRead && removalHasLines) {
            const bool whole = sample.size() < kSampleBytes;
            warnThatNothingWasRemoved(options.originalPath, endingsDiffer,
                                      findMismatch(sample, whole, removal, settings));
        }
    }
    if (options.summary) {
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
        tell(summaryOf(options.originalPath, report, removal, taken.count()));
    }
    return 0;
}
