#pragma once

#include "MusicView.h"

#include <QWidget>

class QLineEdit;
class QToolButton;

// The search field ("Search music", cleared by its end control) and the sort switch beside it.
class SearchSortBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchSortBar(QWidget *parent = nullptr);

    // Trimmed and in lower case.
    const QString &query() const { return m_query; }
    musicview::Sort sort() const { return m_sort; }

    QLineEdit *field() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *sortButton() const { return m_sortButton; }

signals:
    void changed();

private:
    void showSort();

    QLineEdit *m_field;
    QToolButton *m_clear;
    QToolButton *m_sortButton;
    QString m_query;
    musicview::Sort m_sort = musicview::Sort::Newest;
};
