#pragma once

#include "lead_bytes.h"

// The lead bytes of the text the system hands this program: on Windows those
// of the active ANSI code page (GBK's under code page 936), asked of the
// system; elsewhere text is UTF-8 or single-byte, so none. The window's run,
// its start-up and the command-line tool all split by this one answer.
LeadByteTable activeCodePageLeadBytes();
