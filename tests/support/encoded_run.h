#pragma once

// One run of sievra's filter over files in their own encodings, in process,
// as the program drives it (the original's head, the lists read and indexed,
// the original streamed), with what it told put in the terms of the model
// in encoding_reference.h, and the two compared.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/encoding_reference.h"

// How the files are read and the run shared out.
struct RunShape {
    std::size_t head;   // the size of the original's first read
    std::size_t chunk;  // the most any later read of any file gives
    std::size_t block;  // the filter's first buffer, or block on several threads; 0 for the usual
    unsigned threads;
    bool removalInMemory = false;  // the lists handed over whole, as mapped files are
};

std::string describe(const RunShape& shape);
std::string describe(const std::string& original, const std::vector<std::string>& removals,
                     const DetectingOptions& options);

// What one run told.
struct EncodedRun {
    std::optional<std::size_t> removalNotText;
    bool originalNotText = false;
    bool failed = false;  // a read or write failed, which none here does
    std::string output;
    DetectedFile original;
    std::vector<DetectedFile> removals;
    std::size_t linesRead = 0;
    std::size_t linesKept = 0;
    std::size_t repeats = 0;
    std::size_t invalidLines = 0;
    std::vector<std::size_t> unconvertedLines;
    std::vector<std::size_t> removalInvalidLines;
    ReferenceReads reads;  // how the original came
};

EncodedRun runEncoded(const std::string& original, const std::vector<std::string>& removals,
                      const DetectingOptions& options, const RunShape& shape);

std::string nameOf(const DetectedFile& file);

// Where the run and the model differ, a line each; empty when they agree.
std::string differences(const EncodedRun& run, const DetectingResult& model);
