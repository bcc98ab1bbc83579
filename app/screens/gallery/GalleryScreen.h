#pragma once

#include "GalleryViewer.h"
#include "models/OrvaneServer.h"
#include "services/gallery/GalleryPaging.h"
#include "ui/CompanionFrame.h"

#include <QPointer>

#include <QCoroTask>

class ThumbnailGrid;
class ThumbnailModel;
class TileImages;
class QToolButton;

// "Photos": the images generated on the appliance as a grid of square tiles, loaded 60 at a time as
// the grid nears its end. A tile opens the viewer, where an image is favourited, shared or deleted;
// those operations live here, so the grid and the viewer show the same list.
class GalleryScreen : public CompanionFrame {
    Q_OBJECT
public:
    static constexpr int kMaxTile = 160;
    static constexpr int kGap = 6;

    explicit GalleryScreen(OrvaneServer server, QWidget *parent = nullptr);

    const OrvaneServer &server() const { return m_server; }
    const GalleryPaging &paging() const { return m_paging; }
    ThumbnailGrid *grid() const { return m_grid; }
    QToolButton *refreshButton() const { return m_refresh; }
    // The viewer opened from here, while it is open.
    GalleryViewer *viewer() const { return m_viewer; }

    // Opens the viewer at that image, over this screen.
    void openViewer(int index);
    // Flips the image's favourite mark at once, then as the appliance answers; a failure flips it back
    // without a word.
    QCoro::Task<> toggleFavorite(QString path);
    // Asks, then deletes the image on the appliance; the viewer closes (if it is open) once it is gone.
    QCoro::Task<> remove(QString path);
    // Fetches the image's file and hands it to the desktop's share chooser.
    QCoro::Task<> share(QString path);

signals:
    // The image with that path changed or went: the viewer follows.
    void imageChanged(const QString &path);
    void imagesChanged();

private:
    QCoro::Task<> load();
    QCoro::Task<> loadMore();
    void maybeLoadMore();
    void redraw();
    void showFavorite(const QString &path);
    void focusTile(const QString &path);
    // Where a message about the viewer's image shows: the viewer while it is open.
    QWidget *messageScreen();

    OrvaneServer m_server;
    GalleryPaging m_paging;
    ThumbnailModel *m_tiles;
    TileImages *m_images;
    ThumbnailGrid *m_grid;
    QToolButton *m_refresh;
    QPointer<GalleryViewer> m_viewer;
};
