#pragma once

#include "models/OrvaneServer.h"

#include <QObject>
#include <QRect>
#include <QSize>

#include <memory>

class QAbstractItemView;
class QWidget;
class BareGallery;
class GalleryScreen;
class TileImages;

// What the benchmark measures, the same way for the Photos screen and for the bare list view: a
// top-level window with a scrolling grid of thumbnails.
class GallerySubject : public QObject {
    Q_OBJECT
public:
    virtual QWidget *window() const = 0;
    virtual QAbstractItemView *view() const = 0;
    // The grid's cell (tile and gap) and its number of columns.
    virtual QSize cell() const = 0;
    virtual int columns() const = 0;
    virtual QSize tile() const = 0;
    virtual int rows() const = 0;
    // The records the appliance says it holds (0 until it said).
    virtual qint64 total() const = 0;
    // Asks for more records: the screen as a user would make it (the end of the grid in view).
    virtual void askForMore() = 0;
    // Every tile in view has its decoded picture.
    bool screenfulShown() const;
    // The share of the tiles in view that have their picture.
    double shownShare() const;
    // The tiles (partly) in view, from the scroll position and the cells.
    QList<int> visibleRows() const;
    virtual qint64 decodedBytes() const = 0;
    virtual int decodes() const = 0;
    virtual int decodesOnGuiThread() const = 0;

signals:
    // Something changed that may have made a condition true: records or a picture arrived.
    void changed();

protected:
    virtual bool shown(int row) const = 0;
};

// The Photos screen, top-level, on a devbox: GalleryScreen over ThumbnailGrid, TileImages and
// ImageLoader, as the program has it. Counts the loader's decodes and those on the GUI thread.
std::unique_ptr<GallerySubject> makeScreenSubject(const OrvaneServer &server, QSize window);

// The bare QListView in icon mode (BareGallery), its viewport of `viewport` at `at` in a window of
// `window`, its cells `cell` and its tiles `tile`: the same grid as the screen's.
std::unique_ptr<GallerySubject> makeBareSubject(const OrvaneServer &server, QSize window, QRect viewport, QSize cell,
                                                QSize tile);
