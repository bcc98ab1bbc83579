/*
 * Builds one appliance entry as a clickable glass card: a round logo badge, the name over the host
 * (both in eliding labels), then a forward arrow for a discovered appliance or a close button for
 * a saved one. A click anywhere on the card emits connectRequested, and the close button emits
 * forgetRequested. Both signals carry m_server, the copy taken at construction.
 */
#include "ServerCard.h"

#include "Theme.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The round badge with the app's logo.
class LogoBadge : public QWidget {
public:
    explicit LogoBadge(QWidget *parent)
        : QWidget(parent)
        , m_logo(theme::logo())
    {
        setFixedSize(42, 42);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The half-pixel inset puts the 1-pixel outline on whole pixels, so it is not clipped at
        // the widget's edge.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(theme::kPanel);
        p.setPen(QPen(QColor(255, 255, 255, 0x29), 1.0));
        p.drawEllipse(circle);
        // The logo is inset 7 px on each side of the circle, so in the 42 px badge it fills about
        // a 27 px square.
        p.drawPixmap(circle.adjusted(7, 7, -7, -7), m_logo, QRectF(m_logo.rect()));
    }

private:
    QPixmap m_logo;
};

QLabel *styled(QLabel *label, const QFont &font, const QColor &colour)
{
    label->setFont(font);
    ui::setTextColour(label, colour);
    return label;
}
} // namespace

ServerCard::ServerCard(const OrvaneServer &server, Kind kind, QWidget *parent)
    : GlassCard(parent)
    , m_server(server)
    , m_kind(kind)
{
    setObjectName(kind == Kind::Discovered ? QStringLiteral("discoveredCard") : QStringLiteral("savedCard"));
    setAccessibleName(QStringLiteral("%1, %2").arg(server.name(), server.host()));
    setAccessibleDescription(kind == Kind::Discovered ? QStringLiteral("Found on your network")
                                                      : QStringLiteral("Saved appliance"));
    setToolTip(ui::plainToolTip(server.host()));

    auto *row = new QHBoxLayout(this);
    // The card's own margins are its shadow room. They move onto the row with padding added, so
    // the content sits inside the shadow; for example, a 6 px shadow margin gives a 20 px left
    // inset.
    const QMargins shadow = contentsMargins();
    setContentsMargins(0, 0, 0, 0);
    row->setContentsMargins(shadow + QMargins(14, 14, 10, 14));
    row->setSpacing(14);
    row->addWidget(new LogoBadge(this));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styled(new ElidedLabel(server.name(), this), theme::fontPx(15.5, QFont::DemiBold), Qt::white));
    texts->addWidget(styled(new ElidedLabel(server.host(), this), theme::fontPx(12.5), theme::white(0.6)));
    row->addLayout(texts, 1);

    if (kind == Kind::Discovered) {
        auto *arrow = new QLabel(this);
        arrow->setPixmap(icons::pixmap(icons::Glyph::ArrowForward, theme::white(0.7), 20));
        row->addWidget(arrow);
    } else {
        m_forget = icons::button(icons::Glyph::Close, theme::white(0.7), 18, QStringLiteral("Forget this server"), this);
        m_forget->setObjectName(QStringLiteral("forgetButton"));
        m_forget->setAccessibleDescription(server.host());
        // The lambda emits the stored copy, so the signal stays valid however long the receiver
        // keeps it.
        connect(m_forget, &QToolButton::clicked, this, [this] { emit forgetRequested(m_server); });
        row->addWidget(m_forget);
    }

    connect(this, &QAbstractButton::clicked, this, [this] { emit connectRequested(m_server); });
}
