#pragma once

#include "Notifier.h"

#include <QString>

#include <QCoroTask>

// The answer of init or show: done, or the error text a user sees.
struct NotificationResult {
    bool ok = false;
    QString error; // when !ok
    int id = -1; // show: our number for the notification; -1 when none was taken
};

// Shows the system's notifications on behalf of the app (the hosted page, finished generations, the
// status screen's test). A thin wrapper around the registered platform backend that initialises it
// once with the app's identity and numbers the notifications. GUI thread only.
class NotificationService {
public:
    // The process-wide instance, created on first use.
    static NotificationService &instance();
    // What the backend is told at initialisation; the same in every run.
    static platform::AppIdentity appIdentity();
    // What a notification says while the app lock's cover is up, whoever asked and whatever for.
    static inline const QString kCoveredTitle = QStringLiteral("New activity in Orvane Zavudo");

    // Initialises the backend unless that has completed before. It counts as completed whatever the
    // backend reported, unless the call itself failed: then the error comes back and the next call
    // tries again. Two calls before the first completes may both ask the backend.
    QCoro::Task<NotificationResult> init();
    // Initialises if needed (a failure ends here and takes no id), takes the next id and asks the
    // backend to show the notification; ok once the system accepted it, else its error. Title and
    // body are shown as plain text. While the app lock's cover is up (AppCover) the system gets
    // kCoveredTitle and an empty body instead: the desktop shows notifications outside the window.
    QCoro::Task<NotificationResult> show(QString title, QString body);

    bool initialised() const { return m_initialised; }

private:
    bool m_initialised = false;
    // Ours, from 0 in every run, for the log and ordering only: never sent to the system.
    int m_nextId = 0;
};
