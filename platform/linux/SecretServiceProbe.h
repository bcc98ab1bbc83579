#pragma once

#include <QCoroTask>

namespace platform {

// True when a secret store is on the session bus or can be started there: a Secret Service
// (org.freedesktop.secrets) or KWallet. False without a session bus. Asks the bus daemon only,
// never the store itself, so it answers quickly even when the store would hang.
QCoro::Task<bool> secretServiceOnSessionBus();

} // namespace platform
