/*
 * Builds the frame shared by companion screens. It is an AppBackground with a header row above a
 * QStackedWidget body. The header holds the back button, the title with an optional subtitle, an
 * optional count and an end slot filled by the caller. The body's three pages, added in the order
 * of the Body enum, are a progress ring, a message label and a content page with a scroll area.
 * Screens fill it with setContent or setFixedContent and switch pages with showBusy, showMessage
 * and showContent. goBack pops the frame from its parent Navigator only when the frame is on top.
 * showEvent and a focusChanged hook keep the keyboard on the frame while it tops the stack.
 */
#include "CompanionFrame.h"

#include "Theme.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Labels.h"
#include "ui/Navigator.h"
#include "ui/ProgressRing.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

CompanionFrame::CompanionFrame(const QString &title, QWidget *parent)
    : AppBackground(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_back = icons::button(icons::Glyph::ArrowBack, theme::kText, 22, QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("back"));
    // StrongFocus lets the back button take the focus by Tab, which showEvent and
    // keepFocusFromScreensBelow rely on.
    m_back->setFocusPolicy(Qt::StrongFocus);
    connect(m_back, &QToolButton::clicked, this, &CompanionFrame::goBack);
    header->addWidget(m_back);
    m_title = new ElidedLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(theme::fontPx(20, QFont::DemiBold));
    ui::setTextColour(m_title, theme::kText);
    m_subtitle = new ElidedLabel(QString(), this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setFont(theme::fontPx(12));
    ui::setTextColour(m_subtitle, theme::white(0.55));
    // The subtitle stays hidden until setSubtitle gives it non-empty text.
    m_subtitle->hide();
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_count = ui::label(QString(), theme::fontPx(15), theme::white(0.5), this);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->hide();
    header->addWidget(m_count);
    // The stretch after the count pushes the caller's end slot to the right edge.
    header->addStretch();
    m_headerEnd = new QHBoxLayout;
    header->addLayout(m_headerEnd);
    column->addLayout(header);

    // With this frame as the context, the connection goes when the frame is destroyed.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { keepFocusFromScreensBelow(now); });

    // The body's stretch factor of 1 gives it all the height the header leaves.
    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);

    // The page order must match Body (Busy 0, Message 1, Content 2): showBusy, showMessage,
    // showContent and body() convert between the two by plain casts.
    auto *busy = new QWidget(m_body);
    auto *busyLayout = new QVBoxLayout(busy);
    busyLayout->addWidget(new ProgressRing(36, theme::kAccent, busy), 0, Qt::AlignCenter);
    m_body->addWidget(busy);

    m_message = ui::label(QString(), theme::fontPx(15), theme::white(0.6), m_body);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // The side margins keep wrapped message lines away from the frame's edges.
    m_message->setContentsMargins(32, 0, 32, 0);
    // The message can be selected with the mouse, so its text can be copied.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_body->addWidget(m_message);

    m_contentPage = new QWidget(m_body);
    auto *contentLayout = new QVBoxLayout(m_contentPage);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = newScrollArea(m_contentPage);
    m_scroll->setObjectName(QStringLiteral("content"));
    contentLayout->addWidget(m_scroll);
    m_body->addWidget(m_contentPage);
    // The content is named for the first title here; setTitle renames it later.
    nameContent(title);
}

QScrollArea *CompanionFrame::newScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    // A resizable widget is kept at the viewport's width, and with no horizontal bar, wide content
    // wraps instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and the content widget inside its viewport are made transparent, so the
    // frame's backdrop shows through behind the content.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        " QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 0; }"
        " QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 4px; min-height: 32px; }"
        " QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.3); }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    return scroll;
}

void CompanionFrame::setTitle(const QString &title)
{
    m_title->setFullText(title);
    nameContent(title);
}

QString CompanionFrame::title() const
{
    return m_title->fullText();
}

void CompanionFrame::setSubtitle(const QString &subtitle)
{
    m_subtitle->setFullText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString CompanionFrame::subtitle() const
{
    return m_subtitle->fullText();
}

void CompanionFrame::nameContent(const QString &title)
{
    // Reached with Tab for the keys that scroll it, the view inside taking the focus: both are named for
    // what they hold.
    m_scroll->setAccessibleName(title);
    m_scroll->viewport()->setAccessibleName(title);
}

void CompanionFrame::setCount(std::optional<int> count)
{
    m_count->setVisible(count.has_value());
    // A count of 3 shows "(3)", a count of 0 shows "(0)", and no count hides the label and clears
    // it.
    m_count->setText(count ? QStringLiteral("(%1)").arg(*count) : QString());
}

void CompanionFrame::setHeaderEnd(QWidget *widget)
{
    // Reparenting to the frame makes the frame own the widget before the layout places it.
    widget->setParent(this);
    m_headerEnd->addWidget(widget);
}

void CompanionFrame::setContent(QWidget *content)
{
    // Without auto-fill, the content paints no background of its own over the transparent scroll
    // area.
    content->setAutoFillBackground(false);
    // The scroll area takes ownership of the new widget and deletes any widget it held before.
    m_scroll->setWidget(content);
}

void CompanionFrame::setFixedContent(QWidget *content)
{
    // The scroll area is hidden but kept, and the fixed content goes after it in the same page
    // layout.
    m_scroll->hide();
    m_contentPage->layout()->addWidget(content);
}

void CompanionFrame::showBusy()
{
    m_body->setCurrentIndex(int(Body::Busy));
}

void CompanionFrame::showMessage(const QString &text)
{
    m_message->setText(text);
    m_body->setCurrentIndex(int(Body::Message));
}

void CompanionFrame::showContent()
{
    m_body->setCurrentIndex(int(Body::Content));
}

CompanionFrame::Body CompanionFrame::body() const
{
    return Body(m_body->currentIndex());
}

QString CompanionFrame::message() const
{
    return m_message->text();
}

void CompanionFrame::goBack()
{
    // A frame that is no longer on top does nothing, so a late back press or Escape cannot pop
    // another screen.
    if (auto *navigator = qobject_cast<Navigator *>(parentWidget()); navigator && navigator->top() == this)
        navigator->pop();
}

void CompanionFrame::showEvent(QShowEvent *event)
{
    AppBackground::showEvent(event);
    // Focus already inside the frame (for instance, restored on return) is left where it is. No
    // focus at all also moves it to the back button.
    if (!isAncestorOf(QApplication::focusWidget()))
        m_back->setFocus(Qt::OtherFocusReason);
}

void CompanionFrame::keepFocusFromScreensBelow(QWidget *now)
{
    // The screen that opened this one (the web shell, through its menu) gets the focus back as the menu
    // closes; while this screen is on top, the keyboard belongs here. Other windows, and what lies over
    // the whole stack (the lock's cover), keep what they take.
    auto *navigator = qobject_cast<Navigator *>(parentWidget());
    // The focus moves only when this frame tops its Navigator and the new focus lies inside the
    // Navigator but outside this frame.
    if (!now || !navigator || navigator->top() != this || isAncestorOf(now) || !navigator->isAncestorOf(now))
        return;
    m_back->setFocus(Qt::OtherFocusReason);
}

void CompanionFrame::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed here and not passed on; any other key goes to the base class.
    if (event->key() == Qt::Key_Escape) {
        goBack();
        return;
    }
    AppBackground::keyPressEvent(event);
}
