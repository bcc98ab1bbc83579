/*
 * Serves the list view the current tracks and works out each row's flags and spoken text on demand
 * from the shared MusicState, so no mark is stored per row. setTracks swaps the whole list with a
 * reset, and marksChanged asks views to re-read every row without one.
 */
#include "TrackListModel.h"

#include "MusicView.h"
#include "services/music/MusicState.h"

#include <cmath>

TrackListModel::TrackListModel(const MusicState &state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
}

void TrackListModel::setTracks(QList<TrackItem> tracks)
{
    beginResetModel();
    m_tracks = std::move(tracks);
    endResetModel();
}

void TrackListModel::marksChanged()
{
    // An empty range would be invalid, so nothing is signalled when there are no rows; giving no
    // roles means all roles.
    if (!m_tracks.isEmpty())
        emit dataChanged(index(0), index(int(m_tracks.size()) - 1));
}

int TrackListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tracks.size());
}

bool TrackListModel::isCurrent(const TrackItem &track) const
{
    // False whenever nothing is playing.
    return m_state.currentTrack() && m_state.currentTrack()->id == track.id;
}

QString TrackListModel::description(const TrackItem &track) const
{
    QStringList parts{musicview::artistText(track)};
    if (isCurrent(track))
        parts << QStringLiteral("Now playing");
    const musicview::DownloadMark mark = musicview::downloadMark(m_state, track.id);
    switch (mark.kind) {
    case musicview::DownloadMark::Kind::Progress:
        // The percentage is floored, so a fraction of 0.456 reads "Downloading, 45 %"; a fraction
        // of 0 or less reads just "Downloading".
        parts << (mark.fraction > 0 ? QStringLiteral("Downloading, %1 %").arg(int(std::floor(mark.fraction * 100)))
                                    : QStringLiteral("Downloading"));
        break;
    case musicview::DownloadMark::Kind::Offline: parts << QStringLiteral("Downloaded"); break;
    case musicview::DownloadMark::Kind::Available: break;
    }
    return parts.join(QStringLiteral(". "));
}

QVariant TrackListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tracks.size())
        return {};
    const TrackItem &track = m_tracks[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return track.title;
    case Qt::AccessibleDescriptionRole: return description(track);
    case ArtistRole: return musicview::artistText(track);
    case CurrentRole: return isCurrent(track);
    case IdRole: return track.id;
    default: return {};
    }
}
