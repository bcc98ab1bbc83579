#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace platform {

// Who the app is to the system's notification service. Each backend uses the parts its system knows.
struct AppIdentity {
    QString displayName; // shown as the sender: "Orvane Zavudo"
    QString programName; // the installed desktop entry and icon name: "orvanemobile"
    QString appUserModelId; // Windows: reverse-domain id whose last component is programName
    QString activatorClsid; // Windows: class id of the toast activator, "{…}", the same in every run
};

// How the system's notification service answered.
enum class NotifierStatus {
    Done, // init: the service is ready; show: the notification was accepted
    Declined, // init only: the service answered that it cannot be set up (not asked again)
    Failed, // the call failed or was not answered in time; error says why
};

struct NotifierResult {
    NotifierStatus status = NotifierStatus::Failed;
    QString error; // the text a user sees, when Failed
};

// The system's notifications (org.freedesktop.Notifications on Linux, toasts on Windows). Both calls
// always complete; a call that gets no answer fails after the backend's time limit.
class Notifier {
public:
    virtual ~Notifier() = default;

    virtual QCoro::Task<NotifierResult> init(AppIdentity identity) = 0;
    // One notification with the system's default appearance: no actions, images or extra data.
    // Called after init has completed. Title and body are plain text, whoever wrote them.
    virtual QCoro::Task<NotifierResult> show(QString title, QString body) = 0;
};

using NotifierFactory = std::function<std::unique_ptr<Notifier>()>;

} // namespace platform
