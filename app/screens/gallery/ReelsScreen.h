#pragma once

#include "models/OrvaneServer.h"
#include "services/gallery/MediaRecords.h"
#include "ui/CompanionFrame.h"

#include <QSet>

#include <QCoroTask>

class ThumbnailGrid;
class ThumbnailModel;
class TileImages;
class QToolButton;

// "Videos": the movies generated on the appliance as a grid of poster tiles, all in one list. A tile
// fetches its video and opens it in the desktop's own player; the app plays no video itself.
class ReelsScreen : public CompanionFrame {
    Q_OBJECT
public:
    static constexpr int kMaxTile = 220;
    static constexpr int kGap = 8;
    static constexpr double kAspect = 1.6;

    explicit ReelsScreen(OrvaneServer server, QWidget *parent = nullptr);

    const QList<Reel> &reels() const { return m_reels; }
    bool loading() const { return m_loading; }
    ThumbnailGrid *grid() const { return m_grid; }
    QToolButton *refreshButton() const { return m_refresh; }
    // Videos being fetched to be opened.
    const QSet<QString> &opening() const { return m_opening; }

    // Fetches the video, saves it and opens it in the default player; a second tap while it is still
    // being fetched does nothing.
    QCoro::Task<> play(int index);

signals:
    // A play ended: opened (empty error) or failed (the message shown).
    void playEnded(const QString &path, const QString &error);

private:
    QCoro::Task<> load();
    void redraw();

    OrvaneServer m_server;
    QList<Reel> m_reels;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    QSet<QString> m_opening; // paths
    ThumbnailModel *m_tiles;
    TileImages *m_images;
    ThumbnailGrid *m_grid;
    QToolButton *m_refresh;
};
