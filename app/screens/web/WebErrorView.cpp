#include "WebErrorView.h"

#include "Theme.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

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
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch();

    auto *icon = new QLabel(this);
    icon->setPixmap(icons::pixmap(icons::Glyph::Error, kErrorColour, 40, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    m_message = ui::label(QString(), theme::font(11), theme::kText, this);
    m_message->setObjectName(QStringLiteral("webErrorMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMaximumWidth(560);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);

    auto *retry = new QPushButton(QStringLiteral("Try again"), this);
    retry->setObjectName(QStringLiteral("webRetry"));
    retry->setAccessibleName(QStringLiteral("Try again"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { background: #38BDF8; color: #0B1220; border: none;"
                                        " border-radius: 18px; padding: 9px 22px; font-weight: 600; }"
                                        "QPushButton:hover { background: #5CCBFA; }"));
    connect(retry, &QPushButton::clicked, this, &WebErrorView::retryRequested);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch();
    setMessage(QString());
}

void WebErrorView::setMessage(const QString &message)
{
    m_message->setText(message.isEmpty() ? QStringLiteral("Something went wrong.") : message);
    setAccessibleDescription(m_message->text());
}

QString WebErrorView::message() const
{
    return m_message->text();
}
