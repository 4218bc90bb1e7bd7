#pragma once

// The lead-byte tables the tests split texts by.

#include <array>

#include "lead_bytes.h"

// Code page 936 (GBK): 0x81 to 0xFE lead, 0x80 and 0xFF stand alone.
inline const LeadByteTable& gbkLeadBytes() {
    static const LeadByteTable table = [] {
        LeadByteTable gbk;
        leadBytesOfCodePage(936, gbk);
        return gbk;
    }();
    return table;
}

// Every high byte leading, none, and code page 936's choice between the two.
inline std::array<const LeadByteTable*, 3> everySplitRule() {
    return {&allHighBytesLead(), &noLeadBytes(), &gbkLeadBytes()};
}
