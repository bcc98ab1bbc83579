#include "WheelScroll.h"

#include "services/web/bridge/FetchScript.h"
#include "services/ResourceText.h"
#include "services/web/bridge/PageOrigin.h"


#include <cmath>

// Outside any namespace, as Q_INIT_RESOURCE needs: the script lives in a static library, whose
// initialiser the linker would otherwise leave out.
static void initPageInputResources()
{
    Q_INIT_RESOURCE(pageinput);
}

namespace pageinput {

namespace {
const QString &scrollTemplate()
{
    static const QString text = [] {
        initPageInputResources();
        return resourceText(QStringLiteral(":/pageinput/scroll.js"));
    }();
    return text;
}

QString number(qreal value)
{
    return QString::number(std::isfinite(value) ? value : 0.0, 'g', 12);
}
} // namespace

QPointF wheelScrollDelta(QPoint pixelDelta, QPoint angleDelta, int linesPerNotch, bool horizontal)
{
    // Qt's deltas are positive for a turn away from the user (up, or left): the page's are the
    // other way round.
    QPointF delta;
    if (!pixelDelta.isNull())
        delta = -QPointF(pixelDelta);
    else
        delta = -QPointF(angleDelta) * linesPerNotch * kPixelsPerLine / kAnglePerNotch;
    if (horizontal && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    return delta;
}

QString scrollScript(QPointF at, QPointF delta, const QUrl &appliance)
{
    QString script = scrollTemplate();
    script.replace(QLatin1StringView("__OV_X__"), number(at.x()));
    script.replace(QLatin1StringView("__OV_Y__"), number(at.y()));
    script.replace(QLatin1StringView("__OV_DX__"), number(delta.x()));
    script.replace(QLatin1StringView("__OV_DY__"), number(delta.y()));
    // Last: the only value that is text.
    script.replace(QLatin1StringView("__OV_ORIGIN__"), bridge::jsLiteral(bridge::originText(appliance)));
    return script;
}

} // namespace pageinput
