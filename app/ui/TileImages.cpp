/*
 * Tracks each tile picture under a key made of its device size and path. A key moves from waiting
 * (queued by look) to loading (with one owner object per load) and ends as shown or failed. look
 * answers from these, or from ImageLoader's cache; otherwise it queues the key and schedules
 * startWaiting once for a later turn. By then the grid's keepOnly may have dropped keys that left
 * the view. m_pathOf and m_keyOf link keys and paths both ways, so a path asked for at a new size
 * forgets its old key and keepOnly can go by path.
 */
#include "TileImages.h"

#include "services/images/ImageLoader.h"

TileImages::TileImages(OrvaneServer server, QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
{
}

QString TileImages::keyOf(const QString &path, QSize size)
{
    // For example, path p at 197x197 gives the key "197x197 p".
    return QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(path);
}

TileImages::Look TileImages::look(const QString &path, QSize size)
{
    const QString key = keyOf(path, size);
    // The same path asked for at another size drops everything held for its old size.
    if (const QString before = m_keyOf.value(path); !before.isEmpty() && before != key)
        forget(before);
    if (const auto shown = m_shown.constFind(key); shown != m_shown.cend())
        return {State::Shown, *shown};
    if (m_failed.contains(key))
        return {State::Failed, {}};
    // A key already queued or loading answers Loading without a second request.
    if (m_loading.contains(key) || m_waiting.contains(key))
        return {};
    m_pathOf.insert(key, path);
    m_keyOf.insert(path, key);
    // A picture already in the loader's cache is shown at once, with no load at all.
    if (std::optional<QImage> cached = ImageLoader::instance().cached(m_server, path, size)) {
        m_shown.insert(key, *cached);
        return {State::Shown, *cached};
    }
    m_waiting.insert(key, size);
    m_waitOrder.append(key);
    if (!m_startScheduled) {
        m_startScheduled = true;
        QMetaObject::invokeMethod(this, &TileImages::startWaiting, Qt::QueuedConnection);
    }
    return {};
}

void TileImages::startWaiting()
{
    m_startScheduled = false;
    // Both queues are taken whole, so any look made during this loop queues afresh for the next
    // turn.
    const QHash<QString, QSize> waiting = std::exchange(m_waiting, {});
    const QList<QString> order = std::exchange(m_waitOrder, {});
    for (const QString &key : order) {
        const auto size = waiting.constFind(key);
        const QString path = m_pathOf.value(key);
        // Keys that keepOnly or forget dropped, which have no path any more, and keys already
        // settled are skipped.
        if (size == waiting.cend() || path.isEmpty() || m_loading.contains(key) || m_shown.contains(key)
            || m_failed.contains(key))
            continue;
        // Each load gets its own owner, a child of this object, and deleting that owner ends the
        // load.
        auto *owner = new QObject(this);
        m_loading.insert(key, owner);
        load(path, *size, owner);
    }
}

void TileImages::forget(const QString &key)
{
    if (QObject *owner = m_loading.take(key))
        delete owner;
    m_shown.remove(key);
    m_failed.remove(key);
    m_waiting.remove(key);
    // The path's entry goes only if it still points at this key, since the path may already be
    // asked for at another size.
    if (const QString path = m_pathOf.take(key); m_keyOf.value(path) == key)
        m_keyOf.remove(path);
}

QCoro::Task<> TileImages::load(QString path, QSize size, QObject *owner)
{
    // Ends here, by OvOwnerGone, once the tile has left the view (or this is gone).
    const OvResult<QImage> image = co_await ImageLoader::instance().load(m_server, path, size, owner);
    // The key is worked out again from the path and size after the wait.
    const QString key = keyOf(path, size);
    m_loading.remove(key);
    owner->deleteLater();
    if (image)
        m_shown.insert(key, *image);
    else
        m_failed.insert(key);
    // ready is emitted after either outcome, so the tile repaints its picture or its failure icon.
    emit ready(path);
}

void TileImages::keepOnly(const QSet<QString> &visible)
{
    for (auto it = m_pathOf.begin(); it != m_pathOf.end();) {
        // The check goes by path, so every size held for a visible path stays.
        if (visible.contains(it.value())) {
            ++it;
            continue;
        }
        const QString key = it.key();
        if (QObject *owner = m_loading.take(key))
            delete owner;
        m_shown.remove(key);
        m_failed.remove(key);
        m_waiting.remove(key);
        if (m_keyOf.value(it.value()) == key)
            m_keyOf.remove(it.value());
        // erase returns the next entry, so the loop carries on from there.
        it = m_pathOf.erase(it);
    }
}
