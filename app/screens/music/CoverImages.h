#pragma once

#include "models/OrvaneServer.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class MusicCommands;

// The covers of the Music screen, loaded as they are first drawn: straight from the appliance with the
// player's key parameter (never through the page, like the library and the streams), decoded off the
// GUI thread at the size shown. A cover that cannot be loaded stays on its fallback for this screen.
class CoverImages : public QObject {
    Q_OBJECT
public:
    CoverImages(MusicCommands &player, OrvaneServer server, int sidePx, QObject *parent = nullptr);

    // The cover when it is here; otherwise starts its load (once) and answers nothing.
    std::optional<QPixmap> cover(const std::optional<QUrl> &artUrl);
    // The music-note picture on the dark panel colour, side × side logical pixels.
    static QPixmap fallback(int side, qreal devicePixelRatio);

signals:
    void arrived();

private:
    QCoro::Task<> load(QUrl artUrl);

    MusicCommands &m_player;
    OrvaneServer m_server;
    int m_side;
    QHash<QUrl, QPixmap> m_covers;
    QSet<QUrl> m_asked;
};
