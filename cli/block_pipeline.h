#pragma once

// The original decided on several threads, in blocks.

#include <cstddef>
#include <optional>

#include "filter.h"

// Streams the original as filterOriginal does, on settings.threads workers;
// nothing when the system starts no worker (nothing is read then).
std::optional<FilterReport> filterOnThreads(ReadSome read, const Decider& decider, WriteAll write,
                                            std::size_t chunkSize);
