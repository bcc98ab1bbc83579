#include "PlaceholderScreen.h"

#include "Theme.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString &title, const QString &detail, QWidget *parent)
    : AppBackground(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("PlaceholderScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setFont(theme::font(18, QFont::DemiBold));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto *body = new QLabel(detail, this);
    body->setObjectName(QStringLiteral("placeholderDetail"));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::WindowText, theme::white(0.6));
    body->setPalette(pal);
    layout->addWidget(body);
    layout->addStretch();
}
