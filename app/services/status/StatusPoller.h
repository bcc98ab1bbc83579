#pragma once

#include "models/OrvaneServer.h"
#include "services/OvResult.h"
#include "services/status/StatusState.h"

#include <QObject>

#include <QCoroTask>

#include <memory>

class ClockTimer;

// The status screen's data: polls the appliance's statistics every 3 s and its services, generations and
// users every 10 s, reads the push health once and the program's version, and keeps the results. Every
// applied result emits changed(). A poll does not wait for the one before it: results apply in the order
// they complete. Owned by the screen: once it is destroyed, nothing of a request still under way applies.
class StatusPoller : public QObject {
    Q_OBJECT
public:
    enum class Poll { Fast, Slow, PushHealth };
    Q_ENUM(Poll)

    StatusPoller(OrvaneServer server, QObject *parent = nullptr);
    ~StatusPoller() override;

    // Starts the first fast poll, slow poll and push health read at once, asks for the version, then
    // polls on the program clock's timers.
    void start();

    const StatusState &state() const { return m_state; }
    const OrvaneServer &server() const { return m_server; }

    // "Could not reach the appliance. …" or the sign-in text, for a failed statistics poll.
    static QString failureMessage(const OvError &error);

signals:
    void changed();
    // A poll is over, whether it applied anything or not (for whoever waits for one to end).
    void ended(StatusPoller::Poll poll);

private:
    // Each poll applies what it got (applyX, which may end early), then says it ended.
    QCoro::Task<> pollFast();
    QCoro::Task<> applyFast();
    QCoro::Task<> pollSlow();
    QCoro::Task<> applySlow();
    QCoro::Task<> fetchPushHealth();
    QCoro::Task<> applyPushHealth();
    QCoro::Task<> readVersion();

    OrvaneServer m_server;
    StatusState m_state;
    std::unique_ptr<ClockTimer> m_fastTimer;
    std::unique_ptr<ClockTimer> m_slowTimer;
};
