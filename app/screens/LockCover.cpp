/*
 * Builds the lock screen's centred column once in the constructor: stretch, logo, padlock,
 * caption, Unlock button, stretch. A click on the button is passed on as unlockRequested. The
 * black fill and the Tab override keep the cover opaque and leave the button as the only focus
 * target.
 */
#include "LockCover.h"

#include "Theme.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The same colour as the button text in the style sheet below.
const QColor kButtonText{0x0B, 0x12, 0x20}; // 0xFF0B1220, dark on the accent
} // namespace

LockCover::LockCover(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lockCover"));
    setAccessibleName(QStringLiteral("Locked"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addStretch();

    // Images are drawn at device pixels and tagged with the ratio so they stay sharp: at ratio 2
    // the logo is scaled to 320 pixels and laid out 160 wide. The ratio is read only here, at
    // construction.
    const qreal dpr = devicePixelRatioF();
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("lockLogo"));
    QPixmap logoPixmap = theme::logo().scaledToWidth(qRound(kLogoWidth * dpr), Qt::SmoothTransformation);
    logoPixmap.setDevicePixelRatio(dpr);
    logo->setPixmap(logoPixmap);
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(32);

    auto *padlock = new QLabel(this);
    padlock->setObjectName(QStringLiteral("lockPadlock"));
    padlock->setPixmap(icons::pixmap(icons::Glyph::Padlock, theme::kText, kPadlockSize, dpr));
    padlock->setAlignment(Qt::AlignCenter);
    layout->addWidget(padlock, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    QColor textColour = theme::kText;
    // The caption is drawn at 80% opacity.
    textColour.setAlphaF(0.8f);
    auto *text = ui::label(QStringLiteral("Locked"), theme::font(16, QFont::DemiBold), textColour, this);
    text->setObjectName(QStringLiteral("lockText"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addSpacing(28);

    m_unlock = new QPushButton(QStringLiteral("Unlock"), this);
    m_unlock->setObjectName(QStringLiteral("lockUnlock"));
    m_unlock->setAccessibleName(QStringLiteral("Unlock"));
    m_unlock->setIcon(icons::icon(icons::Glyph::Fingerprint, kButtonText, 20));
    m_unlock->setIconSize(QSize(20, 20));
    m_unlock->setCursor(Qt::PointingHandCursor);
    // The background is theme::kAccent written out; hover is a lighter tint of it.
    m_unlock->setStyleSheet(QStringLiteral("QPushButton { background: #38BDF8; color: #0B1220; border: none;"
                                           " border-radius: 20px; min-height: 24px; padding: 8px 24px;"
                                           " font-weight: 600; }"
                                           "QPushButton:hover { background: #5CCBFA; }"
                                           "QPushButton:focus { outline: none; border: 2px solid #F8FAFC; }"));
    // A signal connected to a signal: the click is re-emitted as unlockRequested with nothing in
    // between.
    connect(m_unlock, &QPushButton::clicked, this, &LockCover::unlockRequested);
    layout->addWidget(m_unlock, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Focus given to the cover lands on its one control.
    setFocusProxy(m_unlock);
}

void LockCover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // WA_OpaquePaintEvent stops Qt from clearing the background first, so this fill is what covers
    // every pixel.
    p.fillRect(rect(), Qt::black);
}

bool LockCover::focusNextPrevChild(bool)
{
    // Either direction sends the focus back to the button, and returning true ends Qt's search
    // along the focus chain.
    m_unlock->setFocus(Qt::TabFocusReason);
    return true;
}
