#include "AgendaPage.h"

#include "Theme.h"
#include "ui/CompanionFrame.h"
#include "ui/Labels.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

AgendaPage::AgendaPage(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(name);
    m_stack = new QStackedLayout(this);
    m_empty = ui::label(QString(), theme::fontPx(15), theme::white(0.6), this);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_stack->addWidget(m_empty);
    m_scroll = CompanionFrame::newScrollArea(this);
    m_scroll->setAccessibleName(name);
    m_scroll->viewport()->setAccessibleName(name);
    m_stack->addWidget(m_scroll);
    // A page filled while hidden keeps the bar it had when it was laid out, even once nothing is left to
    // scroll: the policy follows the range instead.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        m_scroll->setVerticalScrollBarPolicy(maximum > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    });
    clear();
}

void AgendaPage::clear()
{
    if (m_column) {
        m_keptScroll = m_scroll->verticalScrollBar()->value();
        // Later: a card being cleared may be the one whose signal led here.
        m_column->hide();
        m_column->deleteLater();
    }
    m_items.clear();
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 4, 0, 88); // room below the last card for the add button
    m_columnLayout->setSpacing(0);
}

void AgendaPage::addSection(const QString &title)
{
    auto *heading = ui::label(title, theme::fontPx(11, QFont::Bold), theme::white(0.55), m_column);
    QFont font = heading->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    heading->setFont(font);
    heading->setObjectName(QStringLiteral("section"));
    heading->setContentsMargins(16, 14, 16, 2);
    m_columnLayout->addWidget(heading);
    m_items.append(heading);
}

void AgendaPage::addCard(QWidget *card)
{
    card->setParent(m_column);
    m_columnLayout->addWidget(card);
    m_items.append(card);
}

void AgendaPage::finish(const QString &emptyText)
{
    m_columnLayout->addStretch();
    m_empty->setText(emptyText);
    // setWidget deletes the widget it held; the old column is already on its way out.
    if (m_scroll->widget())
        m_scroll->takeWidget();
    m_scroll->setWidget(m_column);
    m_stack->setCurrentWidget(m_items.isEmpty() ? static_cast<QWidget *>(m_empty) : m_scroll);
    m_scroll->verticalScrollBar()->setValue(m_keptScroll);
}

bool AgendaPage::isShowingEmptyText() const
{
    return m_stack->currentWidget() == m_empty;
}

QString AgendaPage::emptyText() const
{
    return m_empty->text();
}

QList<QWidget *> AgendaPage::items() const
{
    return m_items;
}

void AgendaPage::dropCard(QWidget *card, const QString &emptyText)
{
    if (!m_items.removeOne(card))
        return;
    card->hide();
    m_columnLayout->removeWidget(card);
    card->deleteLater();
    // A heading with no card left under it goes too.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const bool heading = m_items[i]->objectName() == u"section";
        const bool nextIsHeading = i + 1 >= m_items.size() || m_items[i + 1]->objectName() == u"section";
        if (heading && nextIsHeading) {
            QWidget *orphan = m_items.takeAt(i);
            orphan->hide();
            m_columnLayout->removeWidget(orphan);
            orphan->deleteLater();
            --i;
        }
    }
    if (m_items.isEmpty()) {
        m_empty->setText(emptyText);
        m_stack->setCurrentWidget(m_empty);
    }
}
