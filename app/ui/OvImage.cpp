#include "OvImage.h"

#include "Theme.h"
#include "services/ImageCache.h"
#include "services/web/PageFetchRoute.h"
#include "ui/Icons.h"
#include "ui/ProgressRing.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kRingDiameter = 24;
constexpr double kBrokenIconOpacity = 0.3;

// The part of the image the box shows, and where: (target in the widget, source in the image).
struct Placement {
    QRectF target;
    QRectF source;
};

std::optional<Placement> place(const QSizeF &image, const QRectF &box, OvImageFit fit)
{
    if (image.isEmpty() || box.isEmpty())
        return std::nullopt;
    double sx = 1;
    double sy = 1;
    const double contain = std::min(box.width() / image.width(), box.height() / image.height());
    switch (fit) {
    case OvImageFit::Contain: sx = sy = contain; break;
    case OvImageFit::Cover: sx = sy = std::max(box.width() / image.width(), box.height() / image.height()); break;
    case OvImageFit::Fill:
        sx = box.width() / image.width();
        sy = box.height() / image.height();
        break;
    case OvImageFit::FitWidth: sx = sy = box.width() / image.width(); break;
    case OvImageFit::FitHeight: sx = sy = box.height() / image.height(); break;
    case OvImageFit::None: break;
    case OvImageFit::ScaleDown: sx = sy = std::min(1.0, contain); break;
    }
    QRectF whole(QPointF(), QSizeF(image.width() * sx, image.height() * sy));
    whole.moveCenter(box.center());
    // Only what is inside the box is scaled and drawn: a covered sliver of a very long image would
    // otherwise be scaled to an enormous pixmap.
    const QRectF target = whole.intersected(box);
    if (target.isEmpty())
        return std::nullopt;
    const QRectF source((target.left() - whole.left()) / sx, (target.top() - whole.top()) / sy, target.width() / sx,
                        target.height() / sy);
    return Placement{target, source};
}
} // namespace

OvImage::OvImage(OrvaneServer server, QString path, OvImageOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    m_ring = new ProgressRing(kRingDiameter, theme::white(0.7), this);
    m_ring->hide();
    setSource(std::move(server), std::move(path));
}

void OvImage::setSource(OrvaneServer server, QString path)
{
    m_server = std::move(server);
    m_path = std::move(path);
    // Ends the previous load: its direct request is aborted and its coroutine unwinds where it waits.
    delete m_scope;
    m_scope = new QObject(this);
    load(m_scope);
}

QCoro::Task<> OvImage::load(QObject *scope)
{
    // The request is tied to `scope`, a child of this widget: after the co_await this widget exists
    // and this load is still the current one (ImageLoader throws OvOwnerGone otherwise).
    delete m_fallback;
    ImageLoader &loader = ImageLoader::instance();
    if (std::optional<QImage> decoded = loader.cached(m_server, m_path, m_options.decodeSize)) {
        present(std::move(*decoded));
        co_return;
    }
    // Directly, the previous image stays while the next loads (once the appliance's headers are kept).
    if (PageFetchRoute::isSet() || !ImageCache::instance().hasHeadersFor(m_server.id()))
        m_image = {};
    setState(State::Loading);
    OvResult<QImage> decoded = co_await loader.load(m_server, m_path, m_options.decodeSize, scope);
    present(std::move(decoded));
}

void OvImage::present(OvResult<QImage> decoded)
{
    m_scaled = {};
    if (decoded) {
        m_image = std::move(*decoded);
        m_failure = {};
        setState(State::Shown);
    } else {
        m_image = {};
        m_failure = decoded.error();
        if (m_options.fallback) {
            m_fallback = m_options.fallback(this);
            if (m_fallback)
                m_fallback->show();
        }
        setState(State::Failed);
    }
    updateGeometry();
    update();
}

void OvImage::setState(State state)
{
    const bool changed = m_state != state;
    m_state = state;
    placeChildren();
    update();
    if (changed)
        emit stateChanged(state);
}

bool OvImage::loadingRingVisible() const
{
    return m_ring->isVisibleTo(this);
}

void OvImage::placeChildren()
{
    m_ring->setVisible(m_state == State::Loading && m_options.showLoading);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
    m_ring->raise();
    if (m_fallback)
        m_fallback->setGeometry(rect());
}

void OvImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

QSize OvImage::sizeHint() const
{
    return m_image.isNull() ? QSize(kRingDiameter * 2, kRingDiameter * 2) : m_image.size();
}

void OvImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_image.isNull()) {
        const std::optional<Placement> placement = place(QSizeF(m_image.size()), QRectF(rect()), m_options.fit);
        if (!placement)
            return;
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (placement->target.size() * ratio).toSize().expandedTo(QSize(1, 1));
        const QRect source = placement->source.toAlignedRect().intersected(m_image.rect());
        // Scaled once per size, not on every paint.
        if (m_scaled.size() != pixels || m_scaled.isNull()) {
            const Qt::TransformationMode mode =
                m_options.quality == OvImageQuality::None ? Qt::FastTransformation : Qt::SmoothTransformation;
            m_scaled = QPixmap::fromImage(m_image.copy(source).scaled(pixels, Qt::IgnoreAspectRatio, mode));
            m_scaled.setDevicePixelRatio(ratio);
        }
        p.drawPixmap(placement->target.topLeft(), m_scaled);
        return;
    }
    if (m_state == State::Failed && !m_fallback) {
        const int side = std::clamp(std::min(width(), height()) / 3, 16, 48);
        const QPixmap icon =
            icons::pixmap(icons::Glyph::BrokenImage, theme::white(kBrokenIconOpacity), side, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), icon);
    }
}
