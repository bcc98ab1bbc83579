#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// One tab of the agenda: a centred text when it has nothing, else a scrolling column of section
// headings and cards. Filled anew by the screen; the scroll position is kept across a refill.
class AgendaPage : public QWidget {
    Q_OBJECT
public:
    AgendaPage(const QString &name, QWidget *parent);

    // Starts a new fill: everything shown before goes.
    void clear();
    void addSection(const QString &title);
    void addCard(QWidget *card);
    // Ends the fill: shows the column, or emptyText when nothing was added.
    void finish(const QString &emptyText);

    bool isShowingEmptyText() const;
    QString emptyText() const;
    // The headings and cards, in order.
    QList<QWidget *> items() const;
    // Takes a card away at once (it is deleted later); shows emptyText when it was the last card.
    void dropCard(QWidget *card, const QString &emptyText);

private:
    QStackedLayout *m_stack;
    QLabel *m_empty;
    QScrollArea *m_scroll;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QList<QWidget *> m_items;
    int m_keptScroll = 0;
};
