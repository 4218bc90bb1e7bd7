// The one file of the core that asks the system: what its code page is.
#include "active_code_page.h"

#ifdef _WIN32
#include <windows.h>
#endif

LeadByteTable activeCodePageLeadBytes() {
    LeadByteTable table;
#ifdef _WIN32
    const UINT codePage = GetACP();
    for (int byte = 0x80; byte < 256; ++byte) {
        table.isLead[byte] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte)) != FALSE;
    }
#endif
    return table;
}
