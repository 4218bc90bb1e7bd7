#pragma once

// Pseudo-random texts for tests: a fixed sequence from a seed, the same on
// every platform and run, so a failing round can be replayed.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

class RandomText {
public:
    explicit RandomText(unsigned seed) : seed_(seed) {}

    unsigned next() { return (seed_ = seed_ * 1664525u + 1013904223u) >> 8; }

    // Fewer than `maxTokens` tokens drawn from `tokens`, one after another.
    std::string of(std::span<const std::string_view> tokens, std::size_t maxTokens) {
        std::string text;
        const std::size_t count = next() % maxTokens;
        for (std::size_t i = 0; i < count; ++i) text += tokens[next() % tokens.size()];
        return text;
    }

private:
    unsigned seed_;
};
