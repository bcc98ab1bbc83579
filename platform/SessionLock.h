#pragma once

#include <QObject>

#include <QCoroTask>

namespace platform {

// Tells when the desktop session is locked and unlocked (the screen locker), so that the app can
// count a locked session as a pause.
class SessionLock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts listening; false when this session cannot tell (no session manager to ask).
    virtual QCoro::Task<bool> start() = 0;

signals:
    void lockedChanged(bool locked);
};

} // namespace platform
