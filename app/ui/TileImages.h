#pragma once

#include "models/OrvaneServer.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <QCoroTask>

// The pictures of a grid's tiles, loaded by ImageLoader as the tiles come into view. Each load
// belongs to its tile: when the tile leaves the view (keepOnly), a direct request is aborted, a
// request waiting for a place in the page is never made and an answer is dropped. What the visible
// tiles show is held here too, so tiles on screen never lose their picture to the decoded cache's
// budget (which would load them again and again). A failure is kept only while its tile stays in
// view: scrolled back, it tries again. A tile has one size at a time: asked for a path at a new size
// (the grid laid out again, the window resized), the load at the old size is let go, so it never holds
// a connection the new one waits for.
class TileImages : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Shown, Failed };
    struct Look {
        State state = State::Loading;
        QImage image; // when Shown
    };

    explicit TileImages(OrvaneServer server, QObject *parent = nullptr);

    // The tile's picture at that size (device pixels) if it is there; otherwise starts loading it
    // (once) and answers Loading, or Failed after a failure.
    Look look(const QString &path, QSize size);
    // Whether the tile's picture at that size is there, without starting anything (tests, benchmarks).
    bool shows(const QString &path, QSize size) const { return m_shown.contains(keyOf(path, size)); }
    // Lets go of every picture and load of paths not in `visible`.
    void keepOnly(const QSet<QString> &visible);
    int loadsUnderWay() const { return int(m_loading.size()); }
    // Loads asked for by this turn's paint, not started yet.
    int loadsWaiting() const { return int(m_waiting.size()); }

signals:
    // A tile's load ended (shown or failed): repaint it.
    void ready(const QString &path);

private:
    void startWaiting();
    // Lets go of the picture, load and failure under key.
    void forget(const QString &key);
    QCoro::Task<> load(QString path, QSize size, QObject *owner);
    static QString keyOf(const QString &path, QSize size);

    OrvaneServer m_server;
    QHash<QString, QObject *> m_loading; // key -> the load's owner
    QHash<QString, QImage> m_shown; // key -> picture of a visible tile
    QSet<QString> m_failed; // keys
    QHash<QString, QString> m_pathOf; // key -> path, for keepOnly
    QHash<QString, QString> m_keyOf; // path -> the key of the size it was last asked at
    // Loads asked for while painting start after the paint, once the view has said which tiles are
    // still in view: a tile that only flashed past in a fast scroll costs no request at all.
    QHash<QString, QSize> m_waiting; // key -> size
    QList<QString> m_waitOrder; // keys in the order the paint asked: top left first
    bool m_startScheduled = false;
};
