/*
 * Holds the tiles in one list and serves each field under a role. Every change goes through the
 * matching notification: reset replaces everything, append inserts at the end, removeKey removes
 * one row and setFavorite changes two roles of one row. Rows are found by key with a linear scan
 * that takes the first match.
 */
#include "ThumbnailModel.h"

#include "Labels.h"

ThumbnailModel::ThumbnailModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int ThumbnailModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so any valid parent has no children.
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant ThumbnailModel::data(const QModelIndex &index, int role) const
{
    // An invalid or out-of-range index gets an empty value.
    if (!index.isValid() || index.row() >= m_tiles.size())
        return {};
    const Thumbnail &tile = m_tiles.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return tile.name;
    // A tooltip would read a name such as "<b>x</b>" as markup.
    case Qt::ToolTipRole: return ui::plainToolTip(tile.name);
    case Qt::AccessibleDescriptionRole: return tile.description;
    case KeyRole: return tile.key;
    case ImageRole: return tile.image;
    case FavoriteRole: return tile.favorite;
    default: return {};
    }
}

void ThumbnailModel::reset(QList<Thumbnail> tiles)
{
    beginResetModel();
    m_tiles = std::move(tiles);
    endResetModel();
}

void ThumbnailModel::append(const QList<Thumbnail> &tiles)
{
    // Appending nothing announces nothing, as an empty range cannot be announced.
    if (tiles.isEmpty())
        return;
    const int first = int(m_tiles.size());
    // For example, 10 tiles plus 3 new ones announce rows 10 to 12.
    beginInsertRows({}, first, first + int(tiles.size()) - 1);
    m_tiles.append(tiles);
    endInsertRows();
}

void ThumbnailModel::removeKey(const QString &key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_tiles.removeAt(row);
    endRemoveRows();
}

void ThumbnailModel::setFavorite(const QString &key, bool favorite, const QString &description)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    m_tiles[row].favorite = favorite;
    m_tiles[row].description = description;
    const QModelIndex changed = index(row);
    // Only the two changed roles are named, so the view repaints just that tile.
    emit dataChanged(changed, changed, {FavoriteRole, Qt::AccessibleDescriptionRole});
}

int ThumbnailModel::rowOf(const QString &key) const
{
    for (int row = 0; row < m_tiles.size(); ++row) {
        if (m_tiles.at(row).key == key)
            return row;
    }
    // An unknown key gives -1, and removeKey and setFavorite then do nothing.
    return -1;
}
