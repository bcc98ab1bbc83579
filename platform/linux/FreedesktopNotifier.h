#pragma once

#include "Notifier.h"

#include <chrono>
#include <memory>

namespace platform {

// Notifications through org.freedesktop.Notifications on the session bus: a small client of our own
// that never asks QDBusAbstractInterface::isValid(), because the bus may start the daemon on demand
// for the call itself. Every call is asynchronous and has a time limit.
class FreedesktopNotifier : public Notifier {
public:
    // Long enough for the bus to start a daemon on demand; a daemon that has not answered by then
    // is not going to.
    static constexpr std::chrono::milliseconds kDefaultCallLimit{5000};

    explicit FreedesktopNotifier(std::chrono::milliseconds callLimit = kDefaultCallLimit);

    // Asks the server's capabilities, once per successful init.
    QCoro::Task<NotifierResult> init(AppIdentity identity) override;
    // Notify with replaces_id 0 (the server's ids are its own), no actions and the server's default
    // expiry. The body is escaped where the server reads markup; the summary never is markup.
    QCoro::Task<NotifierResult> show(QString title, QString body) override;

private:
    // Shared with the calls in flight, which may outlive the notifier (tests replace it).
    struct State {
        AppIdentity identity;
        // Until the server said otherwise, assume it reads markup: page text must never become markup.
        bool bodyMarkup = true;
    };

    std::chrono::milliseconds m_callLimit;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace platform
