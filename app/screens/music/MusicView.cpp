/*
 * Turns the player's queue and state into what the Music screen displays: a filtered and sorted
 * copy of the queue, the texts for times, counts and messages, and the states of the download-all
 * control and of each track's download mark. Every function only reads its arguments and returns
 * values. applyView compares against lower-cased titles and prompts without trimming anything
 * itself, so callers pass the field's text through queryOf first.
 */
#include "MusicView.h"

#include "services/music/MusicState.h"

#include <algorithm>

namespace musicview {

QString queryOf(const QString &fieldText)
{
    return fieldText.trimmed().toLower();
}

// A track stays when the query is empty or appears in its lower-cased title or prompt: the query
// "rain" keeps a title "Rainy Day". The result is a new list, so the queue passed in keeps its
// order.
QList<TrackItem> applyView(const QList<TrackItem> &queue, const QString &query, Sort sort)
{
    QList<TrackItem> shown;
    shown.reserve(queue.size());
    for (const TrackItem &track : queue) {
        if (query.isEmpty() || track.title.toLower().contains(query)
            || track.extraText(u"prompt").toLower().contains(query))
            shown.append(track);
    }
    // Pairs of lower-cased title and index into shown are sorted, then the tracks are copied out
    // in that order. Because the sort is stable, tracks with equal titles keep their queue order.
    if (sort == Sort::AZ) {
        // Keys made once: a large library would lower-case every title at each comparison otherwise.
        QList<std::pair<QString, qsizetype>> keys;
        keys.reserve(shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            keys.append({shown[i].title.toLower(), i});
        // QString's ordering compares UTF-16 code units, not the locale's collation.
        std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<TrackItem> sorted;
        sorted.reserve(shown.size());
        for (const auto &key : keys)
            sorted.append(shown[key.second]);
        return sorted;
    }
    // Newest first by modified(); the stable sort keeps tracks with equal times in queue order.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const TrackItem &a, const TrackItem &b) { return a.modified() > b.modified(); });
    return shown;
}

QString timeText(std::chrono::milliseconds span)
{
    // A negative span reads as 0. The cast truncates, so 59,999 ms gives 59 s and reads "0:59",
    // and 4,530,000 ms gives 4530 s and reads "75:30".
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(span).count());
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString artistText(const TrackItem &track)
{
    return track.artist ? *track.artist : QStringLiteral("Orvane Music");
}

QString playAllText(qsizetype count)
{
    return QStringLiteral("Play All \u00B7 %1").arg(count);
}

QString noMatchText(const QString &query)
{
    return QStringLiteral("No tracks match \u201C%1\u201D.").arg(query);
}

QString emptyText(const std::optional<QString> &error)
{
    if (error)
        return QStringLiteral("Couldn\u2019t load the music library.\n") + *error;
    return QStringLiteral("No generated music yet.\nCreate some on the appliance and pull to refresh.");
}

QString removeAllEntryText(qsizetype count)
{
    return QStringLiteral("Remove all downloads (%1)").arg(count);
}

QString removeAllQuestion(qsizetype count)
{
    // Only a count of exactly 1 drops the plural "s"; 0 reads "0 downloaded tracks".
    return QStringLiteral("This deletes %1 downloaded track%2 from this device. They stay streamable when you\u2019re "
                          "connected to the appliance.")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

DownloadAll downloadAll(const MusicState &state)
{
    const qsizetype count = state.queue().size();
    DownloadAll look;
    // An empty queue is never all offline. Otherwise this compares counts only: it holds whenever
    // the cache holds at least as many ids as the queue has tracks.
    look.allOffline = count > 0 && state.cachedIds().size() >= count;
    // Busy while any download progress entry exists, whichever track it belongs to.
    look.busy = !state.downloadProgress().isEmpty();
    look.enabled = !look.allOffline && !look.busy && count > 0;
    look.toolTip = look.allOffline ? QStringLiteral("All downloaded") : QStringLiteral("Download all for offline");
    return look;
}

DownloadMark downloadMark(const MusicState &state, const QString &trackId)
{
    // A running download wins over the cached state, so a track that is both downloading and
    // cached shows its progress. The fraction is clamped into 0..1, so 1.2 draws as 1.0.
    if (const auto progress = state.downloadProgress().constFind(trackId);
        progress != state.downloadProgress().constEnd())
        return {DownloadMark::Kind::Progress, std::clamp(*progress, 0.0, 1.0), QString()};
    if (state.cachedIds().contains(trackId))
        return {DownloadMark::Kind::Offline, 0.0, QStringLiteral("Downloaded \u2014 tap to remove")};
    return {DownloadMark::Kind::Available, 0.0, QStringLiteral("Download for offline")};
}

} // namespace musicview
