#pragma once

// A progress line on standard error for long runs: redrawn in place with a
// carriage return, only when standard error is a terminal that does not also
// show the output, so a log file, a pipe or the lines kept never receive it.
// Nothing is drawn during the first second: short runs, the usual ones, stay
// silent.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The line's text and the bytes that draw and clear it, apart from the clock
// and the terminal, so that any name, pace and time can be tried at once.

// The widest line drawn: a line that fills the last column wraps on some
// terminals (Windows consoles among them), and the next "\r" would then
// redraw the wrong row.
inline constexpr std::size_t kWidestProgressLine = 79;

// `name` as the line shows it: "the original" when it is too long or holds
// control bytes.
std::string progressName(std::string name);
// "950 lines", "12.3 k lines", "1 line": three figures at most.
std::string progressCount(std::uint64_t value, const char* unit, const char* units);
// "0:05", "12:34", "1:02:03"; never beyond "99:59:59".
std::string progressDuration(double seconds);
// The line while the removal lists are read, and while the original is,
// `name` as progressName gives it; `size` is 0 when unknown, `seconds` the
// time since the phase began.
std::string removalProgressLine(std::uint64_t bytes, std::uint64_t size);
std::string originalProgressLine(const std::string& name, std::uint64_t bytes, std::uint64_t size,
                                 std::uint64_t lines, double seconds);
// What is written to put `text` where the line `drawn` (empty when none)
// stands, and to clear `drawn` for good, leaving the cursor at its start.
std::string progressRedraw(const std::string& drawn, const std::string& text);
std::string progressClearing(const std::string& drawn);

class Progress {
public:
    // Shows nothing unless `wanted`, standard error is a terminal and the
    // output goes elsewhere.
    explicit Progress(bool wanted);
    ~Progress();  // stops the updating thread and clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The first phase: the removal lists are being read; their total size in
    // bytes, 0 when unknown.
    void removalStarted(std::uint64_t totalBytes);
    // The second phase: the original, shown by `name` (already quoted for
    // display, e.g. "'o.txt'" or "standard input"), its size in bytes or 0
    // when unknown (a pipe).
    void originalStarted(std::string name, std::uint64_t size);
    // Called by the reading thread after every read, with the bytes just
    // read: counts them and, for the original, their LFs (its lines). Returns
    // at once when nothing is shown.
    void noteRead(const char* bytes, std::size_t count);
    // Writes one message line (formatted, without its newline) to standard
    // error, clearing the progress line first so the two do not mix; the
    // progress line comes back at the next update. Works when nothing is
    // shown, and after finish().
    void print(const std::string& line);
    // Clears the line for good; nothing more is drawn. Idempotent; the
    // destructor calls it. Called from one thread at a time.
    void finish();

    bool shown() const { return shown_; }

private:
    enum class Phase { none, removal, original };

    void updateUntilFinished();
    std::string lineAt(std::chrono::steady_clock::time_point now) const;
    void drawLocked(const std::string& text);
    void clearLocked();

    const bool shown_;
    const std::chrono::steady_clock::time_point runStart_;
    std::atomic<bool> counting_;
    std::atomic<bool> countingLines_{false};
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<std::uint64_t> linesRead_{0};

    std::mutex mutex_;  // guards what follows and every write to standard error
    std::condition_variable wake_;
    bool finished_ = false;
    Phase phase_ = Phase::none;
    std::uint64_t phaseSize_ = 0;
    std::chrono::steady_clock::time_point phaseStart_;
    std::string originalName_;
    std::string drawn_;  // the line on the terminal now; empty when cleared
    std::thread updater_;
};
