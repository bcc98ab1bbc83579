/*
 * Draws the pill that shows a microphone take is running. The constructor lays out a label and a
 * Stop button inside margins that leave room on the left for a dot, and paintEvent draws the pill
 * and the dot behind them. The widget starts hidden. setActive shows or hides it, and it emits
 * activeChanged only when the state really changes. Pressing Stop is passed on as stopRequested
 * without changing any state here, so the owner decides whether the take ends.
 */
#include "RecordingIndicator.h"

#include "Theme.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
const QColor kRecordingRed{0xF4, 0x3F, 0x5E}; // 0xFFF43F5E
constexpr int kDotSize = 8;
constexpr int kDotLeft = 10;
} // namespace

RecordingIndicator::RecordingIndicator(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recordingIndicator"));
    setAccessibleName(QStringLiteral("Recording from the microphone"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *layout = new QHBoxLayout(this);
    // Left margin is 10 + 8 + 6 = 24 px, so the label starts 6 px to the right of the dot that
    // paintEvent draws.
    layout->setContentsMargins(kDotLeft + kDotSize + 6, 2, 3, 2);
    layout->setSpacing(8);
    auto *text = ui::label(QStringLiteral("Recording"), theme::font(11, QFont::DemiBold), theme::kText, this);
    // Clicks pass through the label to the indicator instead of being taken by it.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("recordingStop"));
    m_stop->setAccessibleName(QStringLiteral("Stop recording"));
    m_stop->setCursor(Qt::PointingHandCursor);
    m_stop->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,0.14); color: #F8FAFC;"
                                         " border: none; border-radius: 10px; padding: 2px 10px; font-weight: 600; }"
                                         "QPushButton:hover { background: rgba(255,255,255,0.24); }"
                                         "QPushButton:focus { border: 1px solid #38BDF8; }"));
    connect(m_stop, &QPushButton::clicked, this, &RecordingIndicator::stopRequested);
    layout->addWidget(m_stop);
    hide();
}

void RecordingIndicator::setActive(bool active)
{
    // A repeated call with the same state neither toggles visibility nor emits, so listeners lay
    // out again only on a real change.
    if (active == m_active)
        return;
    m_active = active;
    setVisible(active);
    emit activeChanged(active);
}

void RecordingIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = kRecordingRed;
    fill.setAlphaF(0.22);
    p.setPen(QPen(QColor(kRecordingRed.red(), kRecordingRed.green(), kRecordingRed.blue(), 150), 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the 1 px outline on pixel centres, so it is not clipped at the
    // widget's edge.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height gives the pill fully round ends.
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kRecordingRed);
    // The dot is centred vertically: at a height of 30, its top is (30 - 8) / 2 = 11.
    p.drawEllipse(QRectF(kDotLeft, (height() - kDotSize) / 2.0, kDotSize, kDotSize));
}
