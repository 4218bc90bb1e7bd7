/*
 * Finds where the folder part of a program path ends.
 */
#include "program_folder.h"

std::size_t programFolderLength(const char* path, const LeadByteTable& leadBytes) {
    std::size_t lastBackslash = static_cast<std::size_t>(-1);
    for (std::size_t at = 0; path[at] != '\0';) {
        const auto byte = static_cast<unsigned char>(path[at]);
        if (byte == '\\') lastBackslash = at;
        // A lead byte with no byte after it steps only one, so the loop never reads past the
        // terminator.
        at += leadBytes[byte] && path[at + 1] != '\0' ? 2 : 1;
    }
    if (lastBackslash == static_cast<std::size_t>(-1)) return 0;
    if (lastBackslash == 2 && path[1] == ':') return 3;  // "C:\"
    return lastBackslash;
}

