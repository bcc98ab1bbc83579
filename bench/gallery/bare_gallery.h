#pragma once

#include <QAbstractListModel>
#include <QAtomicInt>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

class QNetworkReply;

// The floor the Photos grid is measured against: a bare QListView (a wrapping grid) whose model fetches
// each thumbnail directly with QNetworkAccessManager (the access key as a header) when the view first
// asks for it, and decodes it with QImageReader::setScaledSize (to fit the tile) on a pool of two
// threads, never on the GUI thread, and makes it a QPixmap once. Decoded images are kept in a QCache of 256 MiB
// counted in bytes; a request for a tile that left the view is aborted. No paging logic: the first 60
// records, then the rest in pages of 200 when asked (loadRest).
class BareGallery : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr qint64 kBudgetBytes = 256LL * 1024 * 1024;

    BareGallery(QUrl base, QSize tile, QSize cell, QObject *parent = nullptr);

    QListView *view() const { return m_view; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Asks for the first page of records; the view shows them as they come.
    void start();
    // Asks for the remaining records, 200 at a time, one request after the other.
    void loadRest();
    qint64 total() const { return m_total; }
    bool hasImage(int row) const { return m_decoded.contains(row); }
    qint64 decodedBytes() const { return m_decoded.totalCost(); }
    int decodes() const { return m_decodes.loadRelaxed(); }
    int decodesOnGuiThread() const { return m_guiDecodes.loadRelaxed(); }

signals:
    void imageReady();
    void recordsAdded();

private:
    QNetworkRequest requestFor(const QUrl &url) const;
    void fetchPage(int offset, int limit, bool more);
    void fetchImage(int row) const;
    QList<int> visibleRows() const;
    void dropWhatLeftTheView();

    QUrl m_base;
    QSize m_tile;
    QListView *m_view;
    QNetworkAccessManager m_network;
    QThreadPool m_pool;
    QList<QUrl> m_urls;
    qint64 m_total = 0;
    // Touched from data(), which the view calls as a const function.
    mutable QCache<int, QPixmap> m_decoded;
    mutable QHash<int, QNetworkReply *> m_loading;
    mutable QSet<int> m_decoding;
    mutable QSet<int> m_failed;
    mutable QAtomicInt m_decodes;
    mutable QAtomicInt m_guiDecodes;
    bool m_checkScheduled = false;
};
