#pragma once

#include "models/TrackItem.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class MusicState;

// What the Music screen shows, worked out from the player's state: the filtered and sorted list, and
// the texts and states of its controls. No widgets, so tests read the rules directly.
namespace musicview {

enum class Sort { Newest, AZ };

// The search field's text as it filters: trimmed and in lower case.
QString queryOf(const QString &fieldText);
// The tracks whose title or prompt contains query (already trimmed and lower case), in sort order. The
// queue itself keeps its order: playing, next and previous follow it, never this list.
QList<TrackItem> applyView(const QList<TrackItem> &queue, const QString &query, Sort sort);

// "{m}:{ss}": whole minutes without a limit (75 minutes read 75), then two digits of seconds.
QString timeText(std::chrono::milliseconds span);
// The artist, or the appliance's own name for its generated music.
QString artistText(const TrackItem &track);

QString playAllText(qsizetype count);
QString noMatchText(const QString &query);
// The message in place of an empty library: its words follow the last error.
QString emptyText(const std::optional<QString> &error);
QString removeAllEntryText(qsizetype count);
QString removeAllQuestion(qsizetype count);

// The download-all control: every queued track offline, or a download running.
struct DownloadAll {
    bool allOffline = false;
    bool busy = false;
    bool enabled = false;
    QString toolTip;
};
DownloadAll downloadAll(const MusicState &state);

// A track's download control.
struct DownloadMark {
    enum class Kind { Progress, Offline, Available };
    Kind kind = Kind::Available;
    double fraction = 0.0; // for Progress; 0 while the size is unknown
    QString toolTip; // none while in progress
};
DownloadMark downloadMark(const MusicState &state, const QString &trackId);

} // namespace musicview
