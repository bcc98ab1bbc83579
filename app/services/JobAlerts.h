#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

// Long generations end with an alert. The page reports when a generation of a kind starts and ends;
// one that took 8 seconds or more (lyrics and movie scripts however quickly) is announced when it
// ends. Time comes from the caller, so the 8-second rule is tested without waiting.
class JobAlerts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kAnnounceAfter{8'000'000};

    struct Alert {
        QString title; // "Track ready"
        QString body; // "Your track finished generating on Orvane Edge Home."
    };

    // model: the appliance's model text; "Orvane Edge" when empty.
    explicit JobAlerts(QString model);

    // One "OVJob" message. Returns the alert to show, if any.
    std::optional<Alert> onJobEvent(const std::optional<QString> &event, const std::optional<QString> &page,
                                    Clock::time_point now);

    // "Track", "Movie", "Image", "Lyrics", "Movie script", or "Generation" for any other page.
    static QString jobLabel(const QString &page);

    qsizetype runningCount() const { return m_starts.size(); }

private:
    QString m_model;
    QHash<QString, Clock::time_point> m_starts;
};
