// sievra: removes from one list every line that stands in another, for lists
// too large to paste into the window. Same line rules as the window; the
// output is exactly what the window's result box would receive.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "active_code_page.h"
#include "fatal_error.h"
#include "filter.h"
#include "filter_run.h"
#include "lead_bytes.h"
#include "legacy_encoding.h"
#include "mismatch.h"
#include "progress.h"
#include "removal_set.h"
#include "system_io.h"
#include "text_encoding.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Beyond this, more threads only hold more of the original in memory.
constexpr unsigned kMostThreads = 64;

constexpr char kUsage[] =
    "Usage: sievra [OPTION...] ORIGINAL REMOVAL [REMOVAL...]\n"
    "       sievra -u [OPTION...] ORIGINAL [REMOVAL...]\n"
    "Writes every line of ORIGINAL that stands in no REMOVAL list, in order.\n"
    "Any one file may be '-' for standard input.\n"
    "\n"
    "Each file is read in its own encoding: a byte-order mark (UTF-8, UTF-16)\n"
    "decides; else UTF-8 when its bytes are valid UTF-8; else the legacy encoding\n"
    "(--encoding, or the system's). Lines match when they are the same text,\n"
    "unless options say otherwise; the output is in the original's encoding.\n"
    "A line ends at LF, and a CR just before it belongs to the break: files from\n"
    "Windows, Unix or both match alike. Each kept line goes out as it came.\n"
    "\n"
    "Reading:\n"
    "  --encoding=NAME  the legacy encoding: utf-8, utf-16le, utf-16be, gbk,\n"
    "                 gb18030, big5, shift_jis, euc-kr, or cpN\n"
    "  --crlf         lines end at CR LF only, and the original's last line never\n"
    "                 gets one: what the window's result box receives\n"
    "  --lf           lines end at LF (the default)\n"
    "Raw modes (no encodings: bytes are compared as they are):\n"
    "  --code-page=N  split by the lead bytes of Windows code page N (936, 932,\n"
    "                 949, 950, 1361; single-byte pages and 65001 have none)\n"
    "  --double-byte  every byte from 0x80 up takes the next byte with it\n"
    "  --single-byte  no two-byte characters\n"
    "Matching:\n"
    "  -i, --ignore-case  ASCII letters match whatever their case\n"
    "  -t, --trim     blanks and tabs at either end of a line do not count, nor\n"
    "                 does the ideographic space; the kept line is written as it was\n"
    "What is kept:\n"
    "  -u, --unique   each line only the first time it appears (the same line by\n"
    "                 the matching options); the removal lists become optional\n"
    "  --common       the lines that DO stand in a removal list, instead\n"
    "Output:\n"
    "  -o, --output=FILE  write to FILE, whole or not at all: it is replaced only\n"
    "                 once all went well, so FILE may be ORIGINAL (editing in place)\n"
    "  -s, --summary  at the end, tell how many lines were read, kept and removed\n"
    "  -q, --quiet    no warnings and no progress\n"
    "Other:\n"
    "  -j, --threads=N  decide lines on N threads, 1 to 64 (default: one a\n"
    "                 processor); the output is the same for any N\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "An option's value may follow as the next argument (--threads 2, -j 2, -j2);\n"
    "letters go together (-it); after --, every argument is a file.\n"
    "\n"
    "Examples:\n"
    "  sievra customers.txt unsubscribed.txt bounced.txt > mailing.txt\n"
    "      removes the lines of both lists at once\n"
    "  sievra --trim --ignore-case all.txt blocked.txt > allowed.txt\n"
    "      with stray blanks and capitals\n"
    "  sievra --encoding=gbk orders.txt done.txt > open.txt\n"
    "      a GBK list against one in UTF-8, on a system that is not GBK\n"
    "  sievra -u -o list.txt list.txt\n"
    "      removes the list's repeated lines, in place, keeping its order\n"
    "  sievra --common march.txt april.txt > both.txt\n"
    "      the lines of march.txt that also stand in april.txt\n"
    "\n"
    "Standard output that is one of the files read is refused: use -o to edit in\n"
    "place. While a long run lasts, a progress line shows on standard error when\n"
    "it is a terminal and standard output is not that terminal.\n"
    "Exit status: 0 on success, 1 when a file cannot be read or is not text or the\n"
    "output cannot be written, 2 on bad usage. When the reader of the output goes\n"
    "away, sievra stops quietly, as other filters do.\n";

struct Options {
    RunOptions run;
    std::string outputPath;  // empty: standard output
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

// The output file being written with -o: discarded when the program fails,
// so the file named keeps its bytes.
ReplacementFile* outputInProgress = nullptr;

void discardOutput() {
    if (outputInProgress) outputInProgress->discard();
    outputInProgress = nullptr;
}

[[noreturn]] void usageError(const std::string& problem) {
    tell(problem + "\nTry 'sievra --help' for more information.");
    std::exit(kExitUsage);
}

[[noreturn]] void fail(const std::string& problem) {
    discardOutput();
    finishProgress();
    tell(problem);
    std::exit(kExitFailure);
}

unsigned processorCount() {
    const unsigned count = std::thread::hardware_concurrency();  // 0 when unknown
    return count == 0 ? 1 : std::min(count, kMostThreads);
}

bool isStandardInput(const char* path) { return std::strcmp(path, "-") == 0; }

// The options, each with its short letter (0 for none) and whether it takes
// a value: "--threads=2", "--threads 2", "-j2" and "-j 2" alike.
struct OptionRule {
    std::string_view name;
    char letter;
    bool takesValue;
};

constexpr OptionRule kOptionRules[] = {
    {"help", 'h', false},       {"version", 'V', false},  {"encoding", 0, true},    {"crlf", 0, false},
    {"lf", 0, false},           {"code-page", 0, true},   {"double-byte", 0, false}, {"single-byte", 0, false},
    {"ignore-case", 'i', false}, {"trim", 't', false},    {"summary", 's', false},  {"quiet", 'q', false},
    {"threads", 'j', true},     {"output", 'o', true},    {"unique", 'u', false},   {"common", 0, false},
};

// Writes help or version text and ends the program: status 0, or 1 when
// the text could not be written.
[[noreturn]] void writeAndExit(const std::string& text) {
    const bool written = writeAll(kStandardOutput, text.data(), text.size());
    if (!written && lastWriteFoundPipeClosed()) endAsOnClosedPipe();
    if (!written) fail("cannot write the output: " + lastErrorText());
    std::exit(0);
}

void applyOption(const OptionRule& option, const std::string& value, Options& options, bool& legacyNamed) {
    const std::string_view name = option.name;
    if (name == "help") {
        writeAndExit(kUsage);
    } else if (name == "version") {
        writeAndExit(std::string("sievra ") + KORVEL_VERSION + "\n");
    } else if (name == "double-byte") {
        options.run.leadBytes = allHighBytesLead();
        options.run.raw = true;
    } else if (name == "single-byte") {
        options.run.leadBytes = noLeadBytes();
        options.run.raw = true;
    } else if (name == "lf") {
        options.run.lineBreak = LineBreak::lf;
    } else if (name == "crlf") {
        options.run.lineBreak = LineBreak::crLf;
    } else if (name == "encoding") {
        std::optional<LegacyEncoding> legacy = parseLegacyEncoding(value);
        if (!legacy) {
            usageError("unknown encoding '" + value +
                       "' (utf-8, utf-16le, utf-16be, gbk, gb18030, big5, shift_jis, euc-kr or cpN)");
        }
        options.run.legacy = *legacy;
        legacyNamed = true;
    } else if (name == "trim") {
        options.run.trim = true;
    } else if (name == "ignore-case") {
        options.run.ignoreCase = true;
    } else if (name == "unique") {
        options.run.unique = true;
    } else if (name == "common") {
        options.run.common = true;
    } else if (name == "summary") {
        options.summary = true;
    } else if (name == "quiet") {
        options.quiet = true;
    } else if (name == "code-page") {
        char* end = nullptr;
        const long codePage = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || codePage <= 0 || codePage > 65535 ||
            !leadBytesOfCodePage(static_cast<int>(codePage), options.run.leadBytes)) {
            usageError("unknown code page '" + value + "'");
        }
        options.run.raw = true;
    } else if (name == "threads") {
        // Digits alone: strtoul would also take a sign or leading spaces.
        const bool digits =
            !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long count = digits ? std::strtoul(value.c_str(), nullptr, 10) : 0;
        if (count < 1 || count > kMostThreads) {
            usageError("invalid thread count '" + value + "' (1 to " + std::to_string(kMostThreads) + ")");
        }
        options.run.threads = static_cast<unsigned>(count);
    } else if (name == "output") {
        if (value.empty()) usageError("the output file's name is empty");
        options.outputPath = value;
    }
}

Options parseArguments(int argc, char** argv) {
    Options options;
    options.run.leadBytes = activeCodePageLeadBytes();
    options.run.threads = processorCount();
    std::vector<const char*> operands;
    bool optionsEnded = false;
    bool legacyNamed = false;
    // An option's value: what follows '=' or the letter, else the next argument.
    const auto valueOf = [&](int& i, std::string_view attached, bool hasAttached, const std::string& shown) {
        if (hasAttached) return std::string(attached);
        if (i + 1 >= argc) usageError("option '" + shown + "' needs a value");
        return std::string(argv[++i]);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || argument.substr(0, 1) != "-") {
            operands.push_back(argv[i]);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument.substr(0, 2) == "--") {
            const std::size_t equals = argument.find('=');
            const std::string_view name = argument.substr(2, equals == std::string_view::npos ? equals : equals - 2);
            const auto option = std::find_if(std::begin(kOptionRules), std::end(kOptionRules),
                                           [&](const OptionRule& rule) { return rule.name == name; });
            if (option == std::end(kOptionRules)) usageError("unknown option '" + std::string(argument) + "'");
            const bool hasValue = equals != std::string_view::npos;
            const std::string shown = "--" + std::string(name);
            if (!option->takesValue && hasValue) usageError("option '" + shown + "' takes no value");
            const std::string value =
                option->takesValue ? valueOf(i, hasValue ? argument.substr(equals + 1) : "", hasValue, shown) : "";
            applyOption(*option, value, options, legacyNamed);
        } else {
            // Letters, bundled: "-it"; a letter with a value takes the rest: "-j2".
            for (std::size_t at = 1; at < argument.size(); ++at) {
                const char letter = argument[at];
                const std::string shown{'-', letter};
                const auto option = std::find_if(std::begin(kOptionRules), std::end(kOptionRules),
                                               [&](const OptionRule& rule) { return rule.letter == letter; });
                if (option == std::end(kOptionRules)) usageError("unknown option '" + shown + "'");
                if (!option->takesValue) {
                    applyOption(*option, "", options, legacyNamed);
                    continue;
                }
                const std::string_view rest = argument.substr(at + 1);
                applyOption(*option, valueOf(i, rest, !rest.empty(), shown), options, legacyNamed);
                break;
            }
        }
    }
    if (operands.empty()) usageError(options.run.unique ? "missing ORIGINAL" : "missing ORIGINAL and REMOVAL");
    if (operands.size() < 2 && options.run.common) usageError("missing REMOVAL: --common keeps the lines it holds");
    if (operands.size() < 2 && !options.run.unique) usageError("missing REMOVAL (or -u, to remove repeated lines)");
    if (std::count_if(operands.begin(), operands.end(), isStandardInput) > 1) {
        usageError("standard input ('-') can be only one of the files");
    }
    if (!legacyNamed) options.run.legacy = defaultLegacyEncoding();
    options.originalPath = operands[0];
    options.removalPaths.assign(operands.begin() + 1, operands.end());
    return options;
}

std::string displayName(const char* path) {
    if (isStandardInput(path)) return "standard input";
    std::string name = "'";  // appended, not added: GCC 12 misreads "'" + a string as an overlapping copy
    name += pathForMessages(path);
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
// `head` is the file's first bytes, `traits` what its reads found; for the
// original, `linesWritten` tells where the output stops: the lines decided
// before the failure went out.
void checkRead(const char* path, FilterOutcome outcome, const std::string& ioError, const TextTraits& traits,
               std::string_view head, std::optional<std::size_t> linesWritten) {
    if (outcome == FilterOutcome::readFailed) {
        if (!linesWritten) fileError(path, "cannot read: " + ioError);
        fileError(path, "cannot read past line " + std::to_string(*linesWritten) + ": " + ioError +
                            "; the output stops there");
    }
    if (outcome != FilterOutcome::notText) return;
    std::string problem = "not a text file: line " + std::to_string(traits.nulLine) + " holds a NUL byte";
    if (linesWritten) problem += "; the output stops before it";
    bool bigEndian = false;
    if (looksLikeUnmarkedUtf16(head.data(), head.size(), bigEndian)) {
        problem += std::string(" (if it is UTF-16 without a byte-order mark, name it: --encoding=") +
                   (bigEndian ? "utf-16be" : "utf-16le") + ")";
    }
    fileError(path, problem);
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

// No line of the original stood in the lists although both sides had lines:
// the likely cause, when one is visible, and the option that helps.
// `outcome` says what that did: "nothing was removed" (with -u, but repeated
// lines perhaps; with --common, "nothing was kept"). `encodings` names the
// files' encodings when they are worth naming.
void warnThatNoLineMatched(const char* originalPath, const char* outcome, bool endingsDiffer, const Mismatch& mismatch,
                           const std::string& encodings) {
    const std::string named = encodings.empty() ? "" : "; the files are " + encodings;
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
        tell(std::string("warning: ") + outcome + ": no line of " + displayName(originalPath) +
             " stands in the removal lists" + named);
        return;
    }
    std::string text = std::string("warning: ") + outcome + "; ";
    for (std::size_t k = 0; k < causes.size(); ++k) text += (k > 0 ? ", " : "") + causes[k];
    if (!options.empty()) text += " (try" + options + ")";
    tell(text + named);
}

// "1 line", "2 lines".
std::string countOf(std::size_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string summaryOf(const char* originalPath, const FilterReport& report, const RemovalSet& removal,
                      const RunOptions& run, double seconds, const std::string& encodings) {
    std::size_t removalLines = 0;
    for (const RemovalSet::Counts& counts : removal.counts()) removalLines += counts.lines;
    const std::size_t lists = removal.counts().size();
    char time[32];
    std::snprintf(time, sizeof time, "%.3f s", seconds);
    std::string text = displayName(originalPath) + ": " + countOf(report.linesRead, "line") + " read, " +
                       std::to_string(report.linesKept) + (run.common ? " kept as common, " : " kept, ") +
                       std::to_string(report.linesRead - report.linesKept) + " removed";
    if (run.unique) {
        text += " (" + std::to_string(report.repeats) + (report.repeats == 1 ? " as a duplicate)" : " as duplicates)");
    }
    text += "; ";
    if (lists > 0) {
        text += (lists == 1 ? "removal list" : countOf(lists, "removal list")) + ": " + countOf(removalLines, "line") +
                " read, " + std::to_string(removal.index().size()) + " distinct; ";
    }
    return text + (encodings.empty() ? "" : encodings + "; ") + time;
}

// Reads a file for the filter, noting the reason of a failure before
// anything else can change errno.
struct FileReads {
    int fd;
    std::string& ioError;
    Progress& progress;

    long long operator()(char* into, std::size_t capacity) {
        const long long got = readSome(fd, into, capacity);
        if (got < 0) {
            ioError = lastErrorText();
            return got;
        }
        progress.noteRead(into, static_cast<std::size_t>(got));
        return got;
    }
};

// Each file's name and encoding, for messages: "'a.txt' (UTF-8), 'b.txt' (gbk)".
struct FileNote {
    const char* path;
    FileEncoding encoding;
    std::size_t invalidLines;
};

std::string encodingsOf(const std::vector<FileNote>& files, const LegacyEncoding& legacy) {
    std::string text;
    for (const FileNote& file : files) {
        if (!text.empty()) text += ", ";
        text += displayName(file.path) + " " + nameOf(file.encoding, legacy);
    }
    return text;
}

// Whether the files' encodings are worth naming: two differ, or one holds
// invalid sequences.
bool encodingsWorthNaming(const std::vector<FileNote>& files) {
    for (const FileNote& file : files) {
        if (file.invalidLines > 0) return true;
        const TextForm form = formOf(file.encoding.encoding);
        const TextForm first = formOf(files.front().encoding.encoding);
        if (form != TextForm::ascii && first != TextForm::ascii &&
            (file.encoding.encoding != files.front().encoding.encoding)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void fatalError(int code, const char* message) {
    discardOutput();
    std::fflush(stdout);
    const std::string text = messageForTerminal(message ? message : "");
    tell(code != 0 ? "error " + std::to_string(code) + ": " + text : text);
    std::fflush(stderr);
    std::_Exit(kExitFailure);
}

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    prepareStandardStreams();
    std::vector<std::string> arguments = commandLineArguments(argc, argv);
    std::vector<char*> argumentPointers;
    for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
    const Options options = parseArguments(static_cast<int>(argumentPointers.size()), argumentPointers.data());

    // Every file opens before anything is written, so a missing one costs no output.
    const int originalFd = openOperand(options.originalPath);
    std::vector<int> removalFds;
    for (const char* path : options.removalPaths) removalFds.push_back(openOperand(path));

    // The output: a file named by -o, written whole or not at all, or
    // standard output, which must not be one of the files read: it would
    // be overwritten while it is read.
    ReplacementFile outputFile;
    int outputFd = kStandardOutput;
    if (!options.outputPath.empty()) {
        std::string error;
        if (!outputFile.open(options.outputPath, error)) {
            fail(displayName(options.outputPath.c_str()) + ": cannot write: " + error);
        }
        outputInProgress = &outputFile;
        outputFd = outputFile.fd();
    } else {
        const FileIdentity output = identityOf(kStandardOutput);
        std::vector<std::pair<const char*, int>> inputs = {{options.originalPath, originalFd}};
        for (std::size_t k = 0; k < removalFds.size(); ++k) inputs.emplace_back(options.removalPaths[k], removalFds[k]);
        for (const auto& [path, fd] : inputs) {
            if (output.sameRegularFile(identityOf(fd))) {
                fileError(path, "it is also the output, which would overwrite it while it is read"
                                " (to edit a file in place, use -o FILE)");
            }
        }
    }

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

    // The original's first read tells its encoding, and so the form the
    // removal lists are compared in, before they are indexed.
    const std::size_t originalSize = fileLength(originalFd);  // before the head is read
    FileReads originalFileReads{originalFd, ioError, progress};
    const OriginalHead head = readHead(originalFileReads, options.run);
    if (head.readFailed) fileError(options.originalPath, "cannot read: " + ioError);

    // A list of unknown size leaves the share read unknown.
    const bool sizesKnown = std::all_of(removalSources.begin(), removalSources.end(),
                                        [](const RemovalSource& source) { return source.expectedLength > 0; });
    progress.removalStarted(sizesKnown ? removalBytes : 0);
    for (const MappedFile& map : removalMaps) progress.noteRead(map.bytes(), map.length());  // in hand at once
    RemovalLists lists(removalSources, {!options.run.raw, options.run.legacy});
    if (lists.outcome() != FilterOutcome::done) {
        const RemovalLists::List& failed = lists.lists().back();
        checkRead(options.removalPaths[lists.failedList()], lists.outcome(), ioError, failed.traits,
                  failed.head, std::nullopt);
    }
    FilterRun run(options.run, lists, encodingOfOriginal(head, options.run));

    progress.originalStarted(displayName(options.originalPath), originalSize);
    progress.noteRead(head.bytes.data(), head.bytes.size());  // read before its phase began
    const auto writeOut = [&](const char* bytes, std::size_t length) {
        if (writeAll(outputFd, bytes, length)) return true;
        if (lastWriteFoundPipeClosed()) {
            finishProgress();
            endAsOnClosedPipe();
        }
        ioError = lastErrorText();
        return false;
    };
    const FilterReport report = run.filter(head, originalFileReads, writeOut);
    finishProgress();
    if (report.outcome == FilterOutcome::writeFailed) fail("cannot write the output: " + ioError);
    checkRead(options.originalPath, report.outcome, ioError, report.originalTraits, head.bytes, report.linesRead);

    const RemovalSet& finalRemoval = run.removal();
    std::vector<FileNote> notes = {
        {options.originalPath, run.originalEncoding(), report.invalidLines}};
    for (std::size_t k = 0; k < lists.lists().size(); ++k) {
        notes.push_back({options.removalPaths[k], lists.lists()[k].encoding, lists.lists()[k].invalidLines});
    }
    const std::string encodings = encodingsWorthNaming(notes) ? encodingsOf(notes, options.run.legacy) : "";
    if (!options.quiet) {
        for (const FileNote& note : notes) {
            if (note.invalidLines > 0) {
                tell("warning: " + displayName(note.path) + ": " + countOf(note.invalidLines, "line") +
                     (note.invalidLines == 1 ? " holds" : " hold") +
                     " byte sequences that are not valid UTF-8; they were compared byte for byte");
            }
        }
        // Against an original of ASCII alone such lines could not match anyway.
        const bool originalShowedItsEncoding = run.originalEncoding().encoding != Encoding::ascii;
        for (std::size_t k = 0; k < finalRemoval.counts().size() && originalShowedItsEncoding; ++k) {
            const std::size_t unconverted = finalRemoval.counts()[k].unconvertedLines;
            if (unconverted == 0) continue;
            tell("warning: " + displayName(options.removalPaths[k]) + ": " + countOf(unconverted, "line") +
                 (unconverted == 1 ? " has" : " have") + " no form in the encoding of " +
                 displayName(options.originalPath) + " and cannot match");
        }
        // An unknown legacy encoding met UTF-8: once, naming the option.
        const auto isUtf8 = [](const FileNote& note) { return formOf(note.encoding.encoding) == TextForm::utf8; };
        const auto isUnknown = [](const FileNote& note) { return note.encoding.encoding == Encoding::bytes; };
        if (!options.run.raw && std::any_of(notes.begin(), notes.end(), isUtf8) &&
            std::any_of(notes.begin(), notes.end(), isUnknown)) {
            const FileNote& unknown = *std::find_if(notes.begin(), notes.end(), isUnknown);
            tell("warning: " + displayName(unknown.path) +
                 " is not UTF-8 and its encoding is unknown, so its lines were compared byte for byte with"
                 " UTF-8 ones; name it with --encoding (for example --encoding=gbk)");
        }
        std::vector<std::pair<const char*, TextTraits>> files = {{options.originalPath, report.originalTraits}};
        for (std::size_t k = 0; k < lists.lists().size(); ++k) {
            TextTraits traits = lists.lists()[k].traits;
            traits.lineBreaks = finalRemoval.counts()[k].lineBreaks;
            files.emplace_back(options.removalPaths[k], traits);
        }
        const bool endingsDiffer = warnAboutLineEndings(files, options.run.lineBreak);
        const bool removalHasLines = std::any_of(finalRemoval.counts().begin(), finalRemoval.counts().end(),
                                                 [](const RemovalSet::Counts& counts) { return counts.lines > 0; });
        // The original's lines that stood in a list: those removed but for
        // repeats, or with --common those kept and their repeats.
        const std::size_t listed = options.run.common ? report.linesKept + report.repeats
                                                      : report.linesRead - report.linesKept - report.repeats;
        if (report.linesRead > 0 && listed == 0 && removalHasLines) {
            const bool whole = run.sample().size() < kSampleBytes;
            const char* const outcome = options.run.common ? "nothing was kept"
                                        : report.repeats > 0 ? "nothing was removed but repeated lines"
                                                             : "nothing was removed";
            warnThatNoLineMatched(options.originalPath, outcome, endingsDiffer,
                                  findMismatch(run.sample(), whole, finalRemoval, run.settings()), encodings);
        }
    }
    if (options.summary) {
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
        tell(summaryOf(options.originalPath, report, finalRemoval, options.run, taken.count(), encodings));
    }
    if (outputInProgress) {
        // All is well: the output takes the file's place. The files read
        // are let go first: Windows renames nothing over a
        // file that is open or mapped.
        removalMaps.clear();
        closeFile(originalFd);
        for (const int fd : removalFds) closeFile(fd);
        std::string error;
        outputInProgress = nullptr;
        if (!outputFile.commit(error)) fail(displayName(options.outputPath.c_str()) + ": cannot write: " + error);
    }
    return 0;
}
