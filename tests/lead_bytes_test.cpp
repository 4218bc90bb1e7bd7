/*
 * Checks the lead-byte tables: the two stock ones, those built for each code page, and, on
 * Windows, that the built ones agree byte by byte with the system's answer. Tables are compared as
 * text listing their runs of lead bytes, so a failure shows which ranges differ.
 */
#include <gtest/gtest.h>

#include <string>

#include "lead_bytes.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A run opens only at a lead byte whose predecessor is not one, then extends while the next byte
// leads; for 932 this gives "81-9F E0-FC", and a table with no lead bytes gives "".
std::string leadRanges(const LeadByteTable& table) {
    std::string out;
    for (int byte = 0; byte < 256; ++byte) {
        if (!table.isLead[byte] || (byte > 0 && table.isLead[byte - 1])) continue;
        int last = byte;
        while (last + 1 < 256 && table.isLead[last + 1]) ++last;
        char range[16];
        std::snprintf(range, sizeof range, "%s%02X-%02X", out.empty() ? "" : " ", byte, last);
        out += range;
    }
    return out;
}

TEST(LeadBytes, StockTables) {
    EXPECT_EQ("80-FF", leadRanges(allHighBytesLead()));
    EXPECT_EQ("", leadRanges(noLeadBytes()));
    EXPECT_TRUE(allHighBytesLead().any());
    EXPECT_FALSE(noLeadBytes().any());
}

TEST(LeadBytes, CodePages) {
    const struct {
        int codePage;
        const char* ranges;
    } cases[] = {
        {936, "81-FE"}, {932, "81-9F E0-FC"}, {949, "81-FE"}, {950, "81-FE"},
        {1361, "84-D3 D8-DE E0-F9"}, {1252, ""}, {437, ""}, {65001, ""},
        // ISO 8859-1 and -16, the ends of the range.
        {28591, ""}, {28606, ""},
    };
    for (const auto& c : cases) {
        LeadByteTable table;
        // If the lookup left any byte unset, that byte would still read as a lead and widen the
        // listed ranges.
        table.isLead.fill(true);  // must be overwritten
        ASSERT_TRUE(leadBytesOfCodePage(c.codePage, table)) << c.codePage;
        EXPECT_EQ(c.ranges, leadRanges(table)) << c.codePage;
    }
    LeadByteTable untouched;
    // 28590 and 28607 sit just outside the accepted ISO run.
    for (int unknown : {12345, 0, 28590, 28607}) EXPECT_FALSE(leadBytesOfCodePage(unknown, untouched)) << unknown;
}

#ifdef _WIN32
// Our own tables must say what the system says, for every double-byte page.
TEST(LeadBytes, MatchTheSystemTables) {
    for (int codePage : {932, 936, 949, 950, 1361}) {
        // Pages not installed on this system are skipped rather than failed.
        if (!IsValidCodePage(codePage)) continue;
        LeadByteTable ours;
        ASSERT_TRUE(leadBytesOfCodePage(codePage, ours));
        LeadByteTable system;
        for (int byte = 0; byte < 256; ++byte) {
            system.isLead[byte] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte)) != FALSE;
        }
        EXPECT_EQ(leadRanges(system), leadRanges(ours)) << "code page " << codePage;
    }
}
#endif

}  // namespace
