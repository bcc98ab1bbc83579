/*
 * Builds a flat list of paint items from a live status screen and replays it in one paint event.
 * copyFrom() walks the screen's visible child widgets. It turns each recognised one (glass panel,
 * sparkline, usage bar, label, button, service dot) into an Item carrying rect, colour, text,
 * font, points or pixmap. paintEvent() draws the backdrop and then the items in the order they
 * were collected. copyFrom() must run before a paint to have anything to draw.
 */
#include "bare_status_painting.h"

#include "Theme.h"
#include "screens/status/GaugeRow.h"
#include "screens/status/ServicesPanel.h"
#include "screens/status/Sparkline.h"
#include "screens/status/StatusLook.h"
#include "screens/status/StatusScreen.h"
#include "services/status/StatusPoller.h"
#include "services/status/StatusTexts.h"
#include "ui/AppBackground.h"
#include "ui/GlassPanel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>

namespace {

// The history series behind each gauge, in the screen's order (the disk has none).
const char16_t *const kSeries[] = {u"cpu", u"gpu", u"mem", u"swap", nullptr};

} // namespace

BareStatusPainting::BareStatusPainting()
{
    // paintEvent fills all of rect() with the backdrop first, so Qt need not clear the widget
    // beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BareStatusPainting::copyFrom(StatusScreen *screen)
{
    // Clearing first makes a second copyFrom() replace the items rather than add to them.
    m_items.clear();
    resize(screen->size());
    const StatusState &state = screen->poller()->state();
    const QList<statustexts::ServiceRow> services = statustexts::services(state.services);
    // Counts the service dots met so far; the n-th dot widget found takes the n-th service row's
    // level.
    int dot = 0;
    const QList<GaugeRow *> gauges = screen->gauges();
    for (QWidget *w : screen->findChildren<QWidget *>()) {
        // Only what is on screen: hidden widgets and those scrolled out of view are not painted either.
        if (!w->isVisibleTo(screen) || w->visibleRegion().isEmpty())
            continue;
        // Mapped to the screen's coordinates, which are this widget's own, since it was resized to
        // the screen's size.
        const QRectF rect(QRectF(w->mapTo(screen, QPoint(0, 0)), QSizeF(w->size())));
        auto *gauge = qobject_cast<GaugeRow *>(w->parentWidget());
        // -1 when the parent is not one of the screen's gauge rows.
        const qsizetype gaugeIndex = gauges.indexOf(gauge);
        if (qobject_cast<GlassPanel *>(w)) {
            m_items.append(Item(Kind::Panel, rect.marginsRemoved(QMarginsF(glass::kShadowMargins))));
        } else if (auto *line = qobject_cast<Sparkline *>(w)) {
            // E.g. a sparkline in the third gauge gives index 2, series "mem". The fifth (disk)
            // meets the nullptr, and a sparkline outside any gauge has index -1; both are skipped.
            const char16_t *series = gaugeIndex >= 0 ? kSeries[gaugeIndex] : nullptr;
            if (!series)
                continue;
            Item item(Kind::Line, rect);
            item.colour = gauge->colour();
            item.colour.setAlphaF(0.9f);
            item.line = Sparkline::points(statustexts::history(state.stats, QStringView(series)), line->size());
            // Sparkline::points works in the sparkline's own coordinates; shifting by its top-left
            // moves the points into this widget's.
            for (QPointF &p : item.line)
                p += rect.topLeft();
            m_items.append(item);
        } else if (gaugeIndex >= 0 && w->accessibleName().endsWith(QLatin1String(" usage"))) {
            Item item(Kind::Bar, rect);
            item.colour = gauge->colour();
            item.fraction = gauge->fraction();
            m_items.append(item);
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            // A label without text is only an icon holder; one with neither text nor pixmap adds
            // nothing.
            if (label->text().isEmpty()) {
                const QPixmap icon = label->pixmap();
                if (!icon.isNull()) {
                    Item item(Kind::Icon, rect);
                    item.pixmap = icon;
                    m_items.append(item);
                }
                continue;
            }
            const bool chip = label->objectName() == QLatin1String("chip");
            Item item(chip ? Kind::Chip : Kind::Text, rect);
            item.text = label->text();
            item.font = label->font();
            item.colour = label->palette().color(label->foregroundRole());
            item.flags = int(chip ? Qt::AlignCenter : label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            m_items.append(item);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            const int side = button->iconSize().height();
            if (!button->icon().isNull()) {
                // The icon sits 10 px in from the left, centred vertically: rect top 100, height
                // 40, side 24 gives y = 120 - 12 = 108.
                Item item(Kind::Icon, QRectF(rect.left() + 10, rect.center().y() - side / 2.0, side, side));
                item.pixmap = button->icon().pixmap(button->iconSize());
                m_items.append(item);
            }
            if (!button->text().isEmpty()) {
                // Text starts after the 10 px inset, the icon's side and a 6 px gap, so 40 px in
                // for side 24. The gap is kept even when the button has no icon.
                Item item(Kind::Text, rect.adjusted(10 + side + 6, 0, -10, 0));
                item.text = button->text();
                item.font = button->font();
                item.colour = theme::kAccent;
                item.flags = Qt::AlignLeft | Qt::AlignVCenter;
                m_items.append(item);
            }
        } else if (qobject_cast<ServicesPanel *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)
                   && w->children().isEmpty() && w->width() <= 16 && dot < services.size()) {
            // A service's state dot: the rows are in the order the appliance sent them.
            Item item(Kind::Dot, rect);
            // Postfix increment: takes this dot's row, then moves on to the next.
            item.colour = statuslook::serviceColour(services[dot++].level);
            m_items.append(item);
        }
    }
}

void BareStatusPainting::paintEvent(QPaintEvent *)
{
    // Counted so the caller can tell through paints() how many paint events really ran.
    ++m_paints;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    AppBackground::paintBackdrop(p, rect());
    for (const Item &item : m_items) {
        switch (item.kind) {
        case Kind::Panel: glass::paintPanel(p, item.rect); break;
        case Kind::Chip:
            p.setPen(QPen(QColor(255, 255, 255, 31), 1));
            p.setBrush(QColor(255, 255, 255, 20));
            p.drawRoundedRect(item.rect.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
            // Chips draw their rounded background and then their text exactly as Text items do.
            [[fallthrough]];
        case Kind::Text:
            p.setFont(item.font);
            p.setPen(item.colour);
            p.drawText(item.rect, item.flags, item.text);
            break;
        case Kind::Bar: {
            // Half the height as radius gives round ends. The fill's width scales by fraction: 200
            // px at 0.35 is 70 px, and 0 draws only the track.
            const double radius = item.rect.height() / 2;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 26));
            p.drawRoundedRect(item.rect, radius, radius);
            if (item.fraction > 0) {
                p.setBrush(item.colour);
                p.drawRoundedRect(
                    QRectF(item.rect.topLeft(), QSizeF(item.rect.width() * item.fraction, item.rect.height())), radius,
                    radius);
            }
            break;
        }
        case Kind::Line:
            // An empty history draws nothing.
            if (item.line.isEmpty())
                break;
            p.setPen(QPen(item.colour, Sparkline::kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(item.line.constData(), int(item.line.size()));
            break;
        case Kind::Dot:
            p.setPen(Qt::NoPen);
            p.setBrush(item.colour);
            p.drawEllipse(item.rect);
            break;
        // Icons are drawn at the pixmap's own size from the rect's top-left, not scaled to the
        // rect.
        case Kind::Icon: p.drawPixmap(item.rect.topLeft(), item.pixmap); break;
        }
    }
}
