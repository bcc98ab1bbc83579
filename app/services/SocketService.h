#pragma once

#include "services/ObservableFlag.h"

// The holder of the live-events flag: whether a live connection to the appliance's events is open. The
// app opens no such connection, so the flag stays false for the life of the process; the status screen's
// diagnostics show it and follow it should that ever change.
class SocketService {
public:
    // The process-wide instance, created on first use and never destroyed.
    static SocketService &instance();

    ObservableFlag &connected() { return m_connected; }

private:
    SocketService() = default;
    ObservableFlag m_connected{false};
};
