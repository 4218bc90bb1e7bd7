#pragma once

#include <cstddef>

// A check on the window tests' heap, standing in for the address sanitizer
// the Windows build lacks. Every block that operator new hands out carries a
// mark that operator delete checks and spoils. A block released twice, or a
// pointer never handed out, is counted instead of being passed on (which
// would corrupt the heap silently). Released blocks are filled with 0xDD and
// wait in a quarantine before they are really freed, so a second release
// still finds its mark spoiled and a use after release reads garbage.
std::size_t invalidReleases();
// Blocks handed out and not yet released.
std::size_t liveBlocks();
