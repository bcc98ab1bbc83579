#pragma once

#include "models/TrackItem.h"

#include <QAbstractListModel>

class MusicState;

// The rows of the Music screen's list: the shown view of the queue, with the marks (current, offline,
// downloading) read from the player's state as they are drawn. Screen readers read each row's title
// as its name and the rest (artist, marks) as its description.
class TrackListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ArtistRole = Qt::UserRole + 1, CurrentRole, IdRole };

    explicit TrackListModel(const MusicState &state, QObject *parent = nullptr);

    void setTracks(QList<TrackItem> tracks);
    const QList<TrackItem> &tracks() const { return m_tracks; }
    // The marks changed (current track, offline files, downloads): every row redraws.
    void marksChanged();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    bool isCurrent(const TrackItem &track) const;
    QString description(const TrackItem &track) const;

    const MusicState &m_state;
    QList<TrackItem> m_tracks;
};
