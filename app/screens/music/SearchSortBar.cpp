/*
 * Builds the Music screen's filter row: a rounded search box with an icon, the text field and a
 * clear control, then a sort toggle. Field edits and toggle clicks both end in the one changed
 * signal, which fires only when the stored query or sort order really moves. showSort keeps the
 * toggle's icon, tooltip and accessible name in step with m_sort, so it runs only once
 * m_sortButton exists.
 */
#include "SearchSortBar.h"

#include "Theme.h"
#include "ui/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

SearchSortBar::SearchSortBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("searchSortBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);

    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setStyleSheet(QStringLiteral("#searchBox { background: rgba(255,255,255,0.06); border: 1px solid "
                                      "rgba(255,255,255,0.1); border-radius: 14px; }"));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 2, 4, 2);
    boxRow->setSpacing(4);
    auto *icon = new QLabel(box);
    icon->setPixmap(icons::pixmap(icons::Glyph::Search, theme::white(0.55), 18));
    boxRow->addWidget(icon);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("search"));
    m_field->setPlaceholderText(QStringLiteral("Search music"));
    m_field->setAccessibleName(QStringLiteral("Search music"));
    m_field->setFont(theme::fontPx(14));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: #F8FAFC; "
                                          "padding: 6px 0; }"));
    boxRow->addWidget(m_field, 1);
    m_clear = icons::button(icons::Glyph::Close, theme::white(0.7), 16, QStringLiteral("Clear search"), box);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setFocusPolicy(Qt::StrongFocus);
    // Hidden at first because the field starts empty; the textChanged handler shows it only while
    // the derived query is non-empty.
    m_clear->hide();
    boxRow->addWidget(m_clear);
    row->addWidget(box, 1);

    m_sortButton = icons::button(icons::Glyph::Clock, theme::kText, 22, QString(), this);
    m_sortButton->setObjectName(QStringLiteral("sort"));
    m_sortButton->setFocusPolicy(Qt::StrongFocus);
    m_sortButton->setAccessibleDescription(QStringLiteral("Sort order"));
    row->addWidget(m_sortButton);
    showSort();

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString query = musicview::queryOf(text);
        m_clear->setVisible(!query.isEmpty());
        // Compares queryOf's result, not the raw text, so an edit that leaves the derived query
        // unchanged emits nothing, while the clear control still follows it.
        if (query == m_query)
            return;
        m_query = query;
        emit changed();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Clearing fires textChanged, which hides this control and emits changed if a query was
        // set; focus returns to the field because the control it was on has just vanished.
        m_field->clear();
        m_field->setFocus(Qt::OtherFocusReason);
    });
    connect(m_sortButton, &QToolButton::clicked, this, [this] {
        // A two-way switch: Newest becomes AZ, and every other value becomes Newest.
        m_sort = m_sort == musicview::Sort::Newest ? musicview::Sort::AZ : musicview::Sort::Newest;
        showSort();
        emit changed();
    });
}

void SearchSortBar::showSort()
{
    const bool newest = m_sort == musicview::Sort::Newest;
    const QString name = newest ? QStringLiteral("Newest first") : QStringLiteral("A\u2013Z");
    m_sortButton->setIcon(icons::icon(newest ? icons::Glyph::Clock : icons::Glyph::SortAZ, theme::kText, 22));
    m_sortButton->setToolTip(name);
    m_sortButton->setAccessibleName(name);
}
