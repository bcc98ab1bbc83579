/*
 * Builds a centred text screen: a bold title over a dimmer, word-wrapped detail line, both
 * centre-aligned. The title string is also kept so that title() can return it.
 */
#include "PlaceholderScreen.h"

#include "Theme.h"
#include "ui/Labels.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString &title, const QString &detail, QWidget *parent)
    : AppBackground(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("PlaceholderScreen"));
    auto *layout = new QVBoxLayout(this);
    // This stretch and the one after the body share the spare height, so the two labels sit in the
    // vertical middle.
    layout->addStretch();
    auto *heading = ui::label(title, theme::font(18, QFont::DemiBold), theme::kText, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto *body = ui::label(detail, theme::font(), theme::white(0.6), this);
    body->setObjectName(QStringLiteral("placeholderDetail"));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(body);
    layout->addStretch();
}
