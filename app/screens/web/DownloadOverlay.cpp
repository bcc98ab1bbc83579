#include "DownloadOverlay.h"

#include "Theme.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/ProgressRing.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

DownloadOverlay::DownloadOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("downloadOverlay"));
    setAccessibleName(QStringLiteral("Downloading"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(new ProgressRing(22, theme::kAccent, this), 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(
        ui::label(QStringLiteral("Downloading\u2026"), theme::font(13, QFont::DemiBold), theme::kText, this));
    m_name = new ElidedLabel(QString(), this);
    m_name->setObjectName(QStringLiteral("downloadName"));
    m_name->setFont(theme::font(11));
    QColor faded = theme::kText;
    faded.setAlphaF(0.6);
    ui::setTextColour(m_name, faded);
    column->addWidget(m_name);
    row->addLayout(column, 1);
}

void DownloadOverlay::setFileName(const QString &name)
{
    m_name->setFullText(name);
}

QString DownloadOverlay::fileName() const
{
    return m_name->fullText();
}

QRect DownloadOverlay::placement(const QSize &area) const
{
    const int height = sizeHint().height();
    return {kMargin, area.height() - kMargin - height, std::max(0, area.width() - 2 * kMargin), height};
}

void DownloadOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(path, theme::kPanel);
    p.setPen(QPen(theme::white(0.16), 1));
    p.drawPath(path);
}
