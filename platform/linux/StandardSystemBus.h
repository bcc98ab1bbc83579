#pragma once

#include <QDBusConnection>

namespace platform {

// The system bus at its standard socket, never at an address from the environment: what the
// system bus says (who is signed in, whether the user proved who they are) must not be redirectable
// by whoever starts the program. One shared connection; made again when an earlier one was lost.
QDBusConnection standardSystemBus();

} // namespace platform
