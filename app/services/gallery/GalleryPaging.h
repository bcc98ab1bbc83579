#pragma once

#include "services/OvResult.h"
#include "services/gallery/MediaRecords.h"

#include <QList>
#include <QString>

#include <optional>

// The photos loaded so far and when to ask for more: the first page on opening and on Refresh, the next
// one whenever the grid comes within 600 logical pixels of its end (checked on every scroll, after each
// page arrives and on every resize, so a first page that fits the window still leads to the second).
// At most one next page is under way; a Refresh makes the answers of the pages asked before it stale,
// so they are dropped instead of leaving gaps or doubles. Plain state: the screen makes the requests.
class GalleryPaging {
public:
    static constexpr int kPageSize = 60;
    static constexpr double kNearEndPx = 600;

    struct Request {
        qint64 offset;
        quint64 generation; // which load the answer belongs to
    };

    const QList<GalleryImage> &images() const { return m_images; }
    qint64 total() const { return m_total; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    const std::optional<QString> &error() const { return m_error; }

    // A first page is asked for (offset 0): earlier answers are stale from now on.
    Request beginLoad();
    // Its answer: the images replace the loaded ones and "total" is taken (or their number); or the
    // failure's message, the images staying. False when it was stale and changed nothing.
    bool finishLoad(const Request &request, const OvResult<GalleryPage> &page);

    // The next page to ask for now, given how far the grid's content reaches below its visible part;
    // nothing while a page is under way, when every image is loaded, or while more than 600 px remain.
    std::optional<Request> nextPage(double pixelsBelowView);
    // Its answer: a non-empty page is appended ("total" kept when it sent none); an empty or failed one
    // changes nothing. False when nothing changed.
    bool finishNextPage(const Request &request, const OvResult<GalleryPage> &page);

    // Sets the favourite mark of the image with that path; false when none has it.
    bool setFavorite(const QString &path, bool favorite);
    // Takes the image with that path away and lowers the total (never below 0); false when none has it.
    bool remove(const QString &path);
    qsizetype indexOf(const QString &path) const;

private:
    QList<GalleryImage> m_images;
    qint64 m_total = 0;
    bool m_loading = true;
    bool m_loadingMore = false;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
};
