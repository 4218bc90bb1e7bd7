#include "event_gate.h"

#include <atomic>

namespace {

// Atomic: a fatal error may block the handlers from the background thread.
std::atomic<int> g_handlersBlocked{0};

}  // namespace

void blockHandlersWhileBuilding() { ++g_handlersBlocked; }
void unblockHandlersOnceBuilt() { --g_handlersBlocked; }
void blockHandlersForGood() { ++g_handlersBlocked; }
bool handlersMayRun() { return g_handlersBlocked.load() == 0; }
