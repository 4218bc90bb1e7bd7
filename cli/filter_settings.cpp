/*
 * Turns the shared FilterSettings into the scanner, character scanner and match rules the filter
 * uses, and a line reader's status into the filter's outcome; the character scanner falls back on
 * the split's lead bytes when none of its own are set.
 */
#include "filter_settings.h"

LineScanner scannerOf(const FilterSettings& settings) { return {*settings.leadBytes, settings.lineBreak}; }

LineScanner characterScannerOf(const FilterSettings& settings) {
    return {settings.characterLeadBytes ? *settings.characterLeadBytes : *settings.leadBytes, settings.lineBreak};
}

MatchRules matchRulesOf(const FilterSettings& settings) {
    return {.crBelongsToBreak = settings.lineBreak == LineBreak::lf,
            .trim = settings.trim,
            .ideographicSpace = settings.ideographicSpace,
            .ignoreCase = settings.ignoreCase};
}

FilterOutcome outcomeOf(LineReader::Status status) {
    switch (status) {
        case LineReader::Status::readFailed:
            return FilterOutcome::readFailed;
        case LineReader::Status::notText:
            return FilterOutcome::notText;
        // Every other status counts as done.
        default:
            return FilterOutcome::done;
    }
}

