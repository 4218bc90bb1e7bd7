#pragma once

// What sievra writes when it reads each file in its own encoding, spelled out
// slowly and apart from the program: each file's encoding found from its
// bytes, the file decoded, cut into lines at LF (or CR LF), each line's text
// compared as code points with every removal line's, and the kept lines
// written back in the original's own bytes. GBK is decoded by the system's
// converter (iconv, or MultiByteToWideChar on Windows); UTF-8 and UTF-16 by
// the few lines here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The encoding assumed for files that are neither marked nor valid UTF-8.
enum class ReferenceLegacy { unknown, utf8, utf16le, utf16be, gbk };

// What a file was found to be.
enum class ReferenceEncoding { ascii, utf8, utf16le, utf16be, legacy, unknown };

// How the original's bytes arrived: the run's head first, then the reads
// after it, in order. Only an original without a byte-order mark cares: its
// first read that is not ASCII tells its encoding.
struct ReferenceReads {
    std::size_t head = 0;
    bool headAtEnd = false;  // the head met the end of the file
    std::vector<std::size_t> rest;
};

struct DetectingOptions {
    ReferenceLegacy legacy = ReferenceLegacy::unknown;
    bool crLf = false;  // lines end at CR LF only, else at LF with the CR before it
    bool trim = false;
    bool ignoreCase = false;
    bool unique = false;  // a line goes when an equal one was kept before
    bool common = false;  // the lines a list holds are kept, the others go
};

struct DetectedFile {
    ReferenceEncoding encoding = ReferenceEncoding::ascii;
    bool marked = false;
};

struct DetectingResult {
    // A file held a NUL in its text: the removal list that did (its index),
    // or the original. Nothing else is told then.
    std::optional<std::size_t> removalNotText;
    bool originalNotText = false;

    std::string output;
    DetectedFile original;
    std::vector<DetectedFile> removals;
    std::size_t linesRead = 0;
    std::size_t linesKept = 0;
    std::size_t repeats = 0;       // lines that went as repeats of a kept one
    std::size_t invalidLines = 0;  // of the original, when it is compared as UTF-8
    // Per removal list: lines (ending at LF) with no form in the original's
    // encoding, and lines (ending at LF) invalid in their UTF-8 form.
    std::vector<std::size_t> unconvertedLines;
    std::vector<std::size_t> removalInvalidLines;
};

DetectingResult referenceDetectingFilter(const std::string& original, const ReferenceReads& reads,
                                         const std::vector<std::string>& removals, const DetectingOptions& options);

// Encoders for building test texts from code points.
std::string utf8Of(std::u32string_view text);
std::string utf16Of(std::u32string_view text, bool bigEndian);
