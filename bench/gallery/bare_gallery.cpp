/*
 * Pages of records fill m_urls through fetchPage, and the view's first request for a row's
 * decoration starts fetchImage. Each image reply is decoded on the two-thread pool, turned into a
 * pixmap in a byte-counted cache, and announced with dataChanged so the view asks again and gets a
 * hit. m_loading, m_decoding and m_failed keep a row from being fetched twice or retried in a
 * loop. Scrolling schedules one deferred check that aborts requests for rows that left the view
 * and forgets their failures.
 */
#include "bare_gallery.h"

#include "services/AccessKey.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPixmap>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>

namespace {

// Counts every decode, and separately those on the GUI thread. The size read from the header is
// scaled to fit the tile keeping its aspect, and boundedTo stops upscaling: 4000x3000 into a
// 200x200 tile reads as 200x150, while 100x80 stays 100x80. With no readable size it reads at full
// size; a failed read returns a null image.
QImage decode(QByteArray bytes, QSize tile, QAtomicInt *decodes, QAtomicInt *guiDecodes)
{
    decodes->ref();
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        guiDecodes->ref();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize natural = reader.size();
    if (natural.isValid())
        reader.setScaledSize(natural.scaled(tile, Qt::KeepAspectRatio).boundedTo(natural));
    return reader.read();
}

} // namespace

BareGallery::BareGallery(QUrl base, QSize tile, QSize cell, QObject *parent)
    : QAbstractListModel(parent)
    , m_base(std::move(base))
    , m_tile(tile)
    , m_view(new QListView)
{
    // Decoding never runs on more than two threads, and the cache's maximum cost is in bytes.
    m_pool.setMaxThreadCount(2);
    m_decoded.setMaxCost(kBudgetBytes);
    // The list mode's wrapping grid (as ThumbnailGrid's): in icon mode, in this set-up, the view opened
    // scrolled to its end and painted no item.
    m_view->setViewMode(QListView::ListMode);
    m_view->setFlow(QListView::LeftToRight);
    m_view->setWrapping(true);
    m_view->setMovement(QListView::Static);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setIconSize(tile);
    m_view->setGridSize(cell);
    m_view->setSpacing(0);
    m_view->setModel(this);
    // Every valueChanged in one pass of the event loop leads to a single check, run from a
    // zero-time timer after the scroll settles.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_checkScheduled)
            return;
        m_checkScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_checkScheduled = false;
            dropWhatLeftTheView();
        });
    });
}

int BareGallery::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_urls.size());
}

QVariant BareGallery::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DecorationRole || !index.isValid())
        return {};
    // A miss starts the fetch and returns nothing, so the tile stays empty until dataChanged makes
    // the view call data() again.
    if (const QPixmap *image = m_decoded.object(index.row()))
        return *image;
    fetchImage(index.row());
    return {};
}

QNetworkRequest BareGallery::requestFor(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setRawHeader(accesskey::kHeaderName, accesskey::value());
    return request;
}

void BareGallery::start()
{
    fetchPage(0, 60, false);
}

void BareGallery::loadRest()
{
    if (m_urls.size() < m_total)
        fetchPage(int(m_urls.size()), 200, true);
}

void BareGallery::fetchPage(int offset, int limit, bool more)
{
    QUrl url = m_base.resolved(QUrl(QStringLiteral("/api/gallery")));
    url.setQuery(QStringLiteral("limit=%1&offset=%2").arg(limit).arg(offset));
    QNetworkReply *reply = m_network.get(requestFor(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, more] {
        reply->deleteLater();
        const QJsonObject page = QJsonDocument::fromJson(reply->readAll()).object();
        const QJsonArray images = page.value(u"images").toArray();
        // A page without "total" keeps the previous total; an empty page ends the chain that
        // loadRest started.
        m_total = page.value(u"total").toInteger(m_total);
        if (images.isEmpty())
            return;
        // New rows go after the existing ones: with 60 URLs and 200 images this inserts rows 60 to
        // 259.
        beginInsertRows({}, int(m_urls.size()), int(m_urls.size() + images.size() - 1));
        for (const QJsonValue &image : images)
            m_urls.append(m_base.resolved(QUrl(image.toObject().value(u"url").toString())));
        endInsertRows();
        emit recordsAdded();
        // loadRest fetches the next page only when m_urls is still short of m_total, so pages are
        // requested one after the other.
        if (more)
            loadRest();
    });
}

void BareGallery::fetchImage(int row) const
{
    // A row with a request in flight, a decode running or a recorded failure starts nothing; a
    // failure is cleared only when dropWhatLeftTheView sees its row outside the view.
    if (m_loading.contains(row) || m_decoding.contains(row) || m_failed.contains(row))
        return;
    // data() is const, but fetching has to use the non-const network manager and connect slots on
    // the model.
    auto *self = const_cast<BareGallery *>(this);
    if (qEnvironmentVariableIsSet("GALLERY_BENCH_DEBUG"))
        qWarning("bare: fetching row %d", row);
    QNetworkReply *reply = self->m_network.get(requestFor(m_urls.at(row)));
    m_loading.insert(row, reply);
    connect(reply, &QNetworkReply::finished, self, [self, reply, row] {
        reply->deleteLater();
        // An aborted reply was already erased by dropWhatLeftTheView, and a newer request may hold
        // the row, so only this reply's own entry is removed.
        if (self->m_loading.value(row) == reply)
            self->m_loading.remove(row);
        if (reply->error() != QNetworkReply::NoError) {
            if (qEnvironmentVariableIsSet("GALLERY_BENCH_DEBUG"))
                qWarning("bare: row %d: %s", row, qPrintable(reply->errorString()));
            // A cancelled request is not a failure: the row is fetched again when the view next
            // asks for it.
            if (reply->error() != QNetworkReply::OperationCanceledError)
                self->m_failed.insert(row);
            return;
        }
        self->m_decoding.insert(row);
        auto *watcher = new QFutureWatcher<QImage>(self);
        connect(watcher, &QFutureWatcher<QImage>::finished, self, [self, watcher, row] {
            watcher->deleteLater();
            self->m_decoding.remove(row);
            const QImage image = watcher->result();
            if (image.isNull()) {
                if (qEnvironmentVariableIsSet("GALLERY_BENCH_DEBUG"))
                    qWarning("bare: row %d not decoded", row);
                self->m_failed.insert(row);
                return;
            }
            // Once, here: the delegate would turn a QImage into a pixmap on every paint.
            auto *pixmap = new QPixmap(QPixmap::fromImage(image));
            // QCache takes the pixmap and may delete older entries to stay within budget; the cost
            // is clamped because QCache counts in int.
            self->m_decoded.insert(row, pixmap, int(std::min<qint64>(image.sizeInBytes(), INT_MAX)));
            const QModelIndex at = self->index(row);
            emit self->dataChanged(at, at, {Qt::DecorationRole});
            emit self->imageReady();
        });
        // The reply's bytes are passed by value, so the pool thread never touches the reply
        // itself.
        watcher->setFuture(QtConcurrent::run(&self->m_pool, decode, reply->readAll(), self->m_tile, &self->m_decodes,
                                             &self->m_guiDecodes));
    });
}

QList<int> BareGallery::visibleRows() const
{
    QList<int> rows;
    const QRect area = m_view->viewport()->rect();
    const QSize cell = m_view->gridSize();
    if (!cell.isValid() || m_urls.isEmpty())
        return rows;
    // Icon mode, uniform cells, left to right: rows of whole cells from the top of the content.
    const int columns = std::max(1, area.width() / cell.width());
    const int top = m_view->verticalScrollBar()->value();
    const int firstLine = top / cell.height();
    const int lastLine = (top + area.height() - 1) / cell.height();
    for (int line = firstLine; line <= lastLine; ++line) {
        for (int column = 0; column < columns; ++column) {
            const int row = line * columns + column;
            // The last line may be partial; rows past the last record end the list.
            if (row >= m_urls.size())
                return rows;
            rows.append(row);
        }
    }
    return rows;
}

void BareGallery::dropWhatLeftTheView()
{
    const QList<int> rows = visibleRows();
    const QSet<int> visible(rows.begin(), rows.end());
    for (auto it = m_loading.begin(); it != m_loading.end();) {
        if (visible.contains(it.key())) {
            ++it;
            continue;
        }
        QNetworkReply *reply = it.value();
        // The entry is erased before abort, so the iterator stays valid and the finished handler
        // finds no entry of its own to remove.
        it = m_loading.erase(it);
        reply->abort();
    }
    // A failure is kept while its tile stays in view; scrolled back, it tries again.
    for (auto it = m_failed.begin(); it != m_failed.end();)
        it = visible.contains(*it) ? std::next(it) : m_failed.erase(it);
}
