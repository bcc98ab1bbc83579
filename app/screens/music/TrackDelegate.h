#pragma once

#include <QStyledItemDelegate>

class CoverImages;
class MusicState;
class TrackListModel;

// Paints one track row: the cover, the title (in the accent colour and heavier while it plays), the
// artist, an equalizer mark on the current track, and the download control at the right end.
class TrackDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kCoverSide = 44;

    TrackDelegate(const MusicState &state, const TrackListModel &model, CoverImages &covers, QObject *parent = nullptr);

    // Where a row's download control sits (taps there are the control's).
    static QRect downloadRect(const QRect &row);
    // The turn of the indeterminate rings, in degrees.
    void setSpinAngle(double degrees) { m_spinAngle = degrees; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintDownload(QPainter &p, const QRect &area, const QString &trackId) const;

    const MusicState &m_state;
    const TrackListModel &m_model;
    CoverImages &m_covers;
    double m_spinAngle = 0;
};
