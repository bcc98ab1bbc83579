#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// One tile of a grid of pictures: what it shows and what a screen reader says for it.
struct Thumbnail {
    QString key; // the record's identity (its path on the appliance)
    QString name; // shown on the tile where the grid prints names, and read as its name
    QString image; // the picture's path or address; empty: none
    bool favorite = false;
    QString description; // read after the name (the prompt, "Favourite")
};

// The tiles of a ThumbnailGrid, in the order of the records they show. A list that only grows at
// its end, loses single tiles and changes a mark in place tells the view exactly that, so the view
// keeps its place and repaints one tile.
class ThumbnailModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, ImageRole, FavoriteRole };

    explicit ThumbnailModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<Thumbnail> &tiles() const { return m_tiles; }
    void reset(QList<Thumbnail> tiles);
    void append(const QList<Thumbnail> &tiles);
    void removeKey(const QString &key);
    void setFavorite(const QString &key, bool favorite, const QString &description);
    int rowOf(const QString &key) const;

private:
    QList<Thumbnail> m_tiles;
};
