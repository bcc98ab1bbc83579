/*
 * Builds the panel the web shell shows in place of a page it cannot show, with an error icon, a
 * wrapped reason and a "Try again" button, centred both ways. The button's click only re-emits as
 * retryRequested, so whoever listens does the retrying. setMessage falls back to a default text
 * and copies what is shown into the accessible description.
 */
#include "WebErrorView.h"

#include "Theme.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor kErrorColour{0xF4, 0x3F, 0x5E}; // 0xFFF43F5E
} // namespace

WebErrorView::WebErrorView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("webErrorView"));
    // A centred column at most 560 px wide: a long reason wraps inside it and keeps its full height.
    auto *outer = new QHBoxLayout(this);
    outer->addStretch();
    auto *column = new QWidget(this);
    column->setMaximumWidth(560);
    outer->addWidget(column, 1);
    outer->addStretch();

    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(14);
    // Stretches above and below the items keep the column vertically centred.
    layout->addStretch();

    auto *icon = new QLabel(column);
    // Rendered once, at the device pixel ratio the widget has when it is built.
    icon->setPixmap(icons::pixmap(icons::Glyph::Error, kErrorColour, 40, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    m_message = ui::label(QString(), theme::font(11), theme::kText, column);
    m_message->setObjectName(QStringLiteral("webErrorMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    auto *retry = new QPushButton(QStringLiteral("Try again"), column);
    retry->setObjectName(QStringLiteral("webRetry"));
    retry->setAccessibleName(QStringLiteral("Try again"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { background: #38BDF8; color: #0B1220; border: none;"
                                        " border-radius: 18px; min-height: 20px; padding: 8px 22px;"
                                        " font-weight: 600; }"
                                        "QPushButton:hover { background: #5CCBFA; }"));
    connect(retry, &QPushButton::clicked, this, &WebErrorView::retryRequested);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch();
    // Starts with the default text, so the accessible description is set before any reason
    // arrives.
    setMessage(QString());
}

void WebErrorView::setMessage(const QString &message)
{
    m_message->setText(message.isEmpty() ? QStringLiteral("Something went wrong.") : message);
    // Read back from the label, so an empty message gives the default text here too.
    setAccessibleDescription(m_message->text());
}

QString WebErrorView::message() const
{
    return m_message->text();
}
