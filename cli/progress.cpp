#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "line_scanner.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRedrawInterval{200};
constexpr std::chrono::seconds kSilentStart{1};

constexpr char kPrefix[] = "sievra: ";
// The widest tail after the original's name: ": 100%, 99.9 M lines/s, 99:59:59 left".
constexpr std::size_t kWidestTail = 37;
constexpr std::size_t kLongestName = kWidestProgressLine - (sizeof kPrefix - 1) - kWidestTail;

// Standard error is a terminal, and the output does not go to that same
// terminal, where the progress line would overwrite the lines kept.
bool progressFitsTerminal() {
#ifdef _WIN32
    // A process has one console: both on it means the same one.
    return _isatty(_fileno(stderr)) != 0 && _isatty(_fileno(stdout)) == 0;
#else
    if (isatty(2) != 1) return false;
    if (isatty(1) != 1) return true;
    struct stat output;
    struct stat error;
    return fstat(1, &output) != 0 || fstat(2, &error) != 0 || output.st_rdev != error.st_rdev;
#endif
}

void writeToStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string percent(std::uint64_t done, std::uint64_t total) {
    const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    return std::to_string(static_cast<int>(share * 100)) + "%";
}

}  // namespace

// A name too long for the line, or one holding control bytes that would
// move the cursor, gives way to a plain description. Cutting it instead
// could split a multibyte character.
std::string progressName(std::string name) {
    const bool printable =
        std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    return printable && name.size() <= kLongestName ? name : std::string("the original");
}

// "950 lines", "12.3 k lines", "1.2 M lines": three figures at most.
std::string progressCount(std::uint64_t value, const char* unit, const char* units) {
    static const char* const kPrefixes[] = {"", " k", " M", " G", " T", " P", " E"};
    double shown = static_cast<double>(value);
    std::size_t prefix = 0;
    while (shown >= 999.5 && prefix + 1 < std::size(kPrefixes)) {
        shown /= 1000;
        ++prefix;
    }
    char number[32];
    std::snprintf(number, sizeof number, prefix == 0 || shown >= 99.95 ? "%.0f" : "%.1f", shown);
    return std::string(number) + kPrefixes[prefix] + " " + (value == 1 ? unit : units);
}

// "0:05", "12:34", "1:02:03"; a guess beyond 99:59:59 is no guess at all.
std::string progressDuration(double seconds) {
    constexpr double kLongest = 99 * 3600 + 59 * 60 + 59;
    const auto total = static_cast<unsigned long long>(std::min(seconds, kLongest) + 0.5);
    char text[40];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
    }
    return text;
}

std::string removalProgressLine(std::uint64_t bytes, std::uint64_t size) {
    return kPrefix + std::string("reading the removal lists: ") +
           (size > 0 ? percent(bytes, size) : progressCount(bytes, "byte", "bytes"));
}

std::string originalProgressLine(const std::string& name, std::uint64_t bytes, std::uint64_t size,
                                 std::uint64_t lines, double seconds) {
    const double linesPerSecond = seconds > 0 ? static_cast<double>(lines) / seconds : 0;
    std::string line = kPrefix + name + ": ";
    line += size > 0 ? percent(bytes, size) : progressCount(lines, "line", "lines");
    line += ", " + progressCount(static_cast<std::uint64_t>(linesPerSecond), "line/s", "lines/s");
    if (size > 0 && bytes > 0) {
        // At the pace of the phase so far.
        const double bytesLeft = bytes < size ? static_cast<double>(size - bytes) : 0.0;
        line += ", " + progressDuration(bytesLeft * seconds / static_cast<double>(bytes)) + " left";
    }
    // A guard only: the longest name and the widest tail fit.
    if (line.size() > kWidestProgressLine) line.resize(kWidestProgressLine);
    return line;
}

// Overwrites the line drawn before, padding with spaces where it was longer:
// no terminal escapes, which not every Windows console takes.
std::string progressRedraw(const std::string& drawn, const std::string& text) {
    std::string frame(1, '\r');
    frame += text;
    if (drawn.size() > text.size()) frame.append(drawn.size() - text.size(), ' ');
    return frame;
}

// Blanks over every column of the line, then back to its start.
std::string progressClearing(const std::string& drawn) {
    if (drawn.empty()) return {};
    std::string blank(drawn.size() + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    return blank;
}

Progress::Progress(bool wanted)
    : shown_(wanted && progressFitsTerminal()), runStart_(Clock::now()), counting_(shown_) {
    if (shown_) updater_ = std::thread([this] { updateUntilFinished(); });
}

Progress::~Progress() { finish(); }

void Progress::removalStarted(std::uint64_t totalBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Phase::removal;
    phaseSize_ = totalBytes;
    phaseStart_ = Clock::now();
    bytesRead_ = 0;
}

void Progress::originalStarted(std::string name, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Phase::original;
    phaseSize_ = size;
    phaseStart_ = Clock::now();
    originalName_ = progressName(std::move(name));
    bytesRead_ = 0;
    linesRead_ = 0;
    countingLines_ = true;
}

void Progress::noteRead(const char* bytes, std::size_t count) {
    if (!counting_.load(std::memory_order_relaxed)) return;
    bytesRead_.fetch_add(count, std::memory_order_relaxed);
    if (countingLines_.load(std::memory_order_relaxed)) {
        linesRead_.fetch_add(static_cast<std::uint64_t>(takeCensus(bytes, count).lineFeeds),
                             std::memory_order_relaxed);
    }
}

void Progress::print(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    writeToStandardError(line + "\n");
}

void Progress::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        counting_ = false;
        clearLocked();
    }
    wake_.notify_all();
    if (updater_.joinable()) updater_.join();
}

void Progress::updateUntilFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (wake_.wait_for(lock, kRedrawInterval, [this] { return finished_; })) return;
        const Clock::time_point now = Clock::now();
        if (now - runStart_ < kSilentStart || phase_ == Phase::none) continue;
        drawLocked(lineAt(now));
    }
}

std::string Progress::lineAt(Clock::time_point now) const {
    const std::uint64_t bytes = bytesRead_.load(std::memory_order_relaxed);
    if (phase_ == Phase::removal) return removalProgressLine(bytes, phaseSize_);
    return originalProgressLine(originalName_, bytes, phaseSize_, linesRead_.load(std::memory_order_relaxed),
                                std::chrono::duration<double>(now - phaseStart_).count());
}

void Progress::drawLocked(const std::string& text) {
    if (text == drawn_) return;
    writeToStandardError(progressRedraw(drawn_, text));
    drawn_ = text;
}

void Progress::clearLocked() {
    if (drawn_.empty()) return;
    writeToStandardError(progressClearing(drawn_));
    drawn_.clear();
}
