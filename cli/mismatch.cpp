#include "mismatch.h"

#include <string>
#include <unordered_map>

namespace {

// The differences that may be let go, as bits.
constexpr unsigned kMark = 1;
constexpr unsigned kBlanks = 2;
constexpr unsigned kCase = 4;

struct Loosener {
    LineScanner scanner;
    LineScanner characters;
    MatchRules trimming;

    // `key` with the differences in `how` let go, into `into`.
    void loosen(const LineView& key, unsigned how, std::string& into) const {
        LineView rest = key;
        if ((how & kMark) && std::string_view(rest.bytes, rest.length).starts_with(kByteOrderMark)) {
            rest = {rest.bytes + kByteOrderMarkLength, rest.length - kByteOrderMarkLength};
        }
        if (how & kBlanks) rest = comparedPart(rest, false, trimming, scanner, characters);
        into.assign(rest.bytes, rest.length);
        if (how & kCase) foldLetters(into.data(), into.size(), into.data(), *characters.leadBytes);
    }
};

// Calls onKeys(keys, count) with the keys of the lines of `text`, as
// `rules` make them, a batch at a time, until it returns false;
// `lastLineToo` takes the line after the last break.
template <typename OnKeys>
void forEachKey(std::string_view text, bool lastLineToo, const MatchRules& rules, const LineScanner& scanner,
                const LineScanner& characters, OnKeys onKeys) {
    LineKeys keys(rules, scanner, characters);
    bool goOn = true;
    forEachLineBatch(text.data(), 0, text.size(), scanner, lastLineToo,
                     [&](const LineView* lines, std::size_t count, bool lastLineOpen) {
                         if (goOn) goOn = onKeys(keys.of(lines, count, lastLineOpen), count);
                     });
}

}  // namespace

Mismatch findMismatch(std::string_view sample, bool whole, const RemovalSet& removal, const FilterSettings& settings) {
    const LineScanner scanner = scannerOf(settings);
    const LineScanner characters = characterScannerOf(settings);
    MatchRules trimming;
    trimming.trim = true;
    trimming.ideographicSpace = settings.ideographicSpace;
    const Loosener loosener{scanner, characters, trimming};
    const unsigned all = kMark | (settings.trim ? 0 : kBlanks) | (settings.ignoreCase ? 0 : kCase);

    if (sample.starts_with(kByteOrderMark)) sample.remove_prefix(kByteOrderMarkLength);
    // The original's lines, loosened, each to the key it has as it stands.
    std::unordered_map<std::string, std::string> sampled;
    std::string loose;
    forEachKey(sample, whole, matchRulesOf(settings), scanner, characters, [&](const LineView* keys, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            loosener.loosen(keys[k], all, loose);
            sampled.emplace(loose, std::string(keys[k].bytes, keys[k].length));
        }
        return true;
    });
    if (sampled.empty()) return {};

    // The removal lists' letters are folded already under ignoreCase.
    MatchRules removalRules = matchRulesOf(settings);
    removalRules.ignoreCase = false;
    std::string kept;
    std::string removed;
    bool found = false;
    for (const std::span<const char> text : removal.texts()) {
        if (found) break;
        forEachKey({text.data(), text.size()}, true, removalRules, scanner, characters,
                   [&](const LineView* keys, std::size_t count) {
                       for (std::size_t k = 0; k < count && !found; ++k) {
                           loosener.loosen(keys[k], all, loose);
                           const auto match = sampled.find(loose);
                           if (match == sampled.end()) continue;
                           kept = match->second;
                           removed.assign(keys[k].bytes, keys[k].length);
                           found = true;
                       }
                       return !found;
                   });
    }
    if (!found) return {};

    // A difference stands between the two when letting go of all the
    // others does not make them match.
    const auto standsBetween = [&](unsigned difference) {
        if (!(all & difference)) return false;
        std::string a;
        std::string b;
        loosener.loosen({kept.data(), kept.size()}, all & ~difference, a);
        loosener.loosen({removed.data(), removed.size()}, all & ~difference, b);
        return a != b;
    };
    return {standsBetween(kMark), standsBetween(kBlanks), standsBetween(kCase)};
}
