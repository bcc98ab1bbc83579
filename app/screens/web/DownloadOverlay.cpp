/*
 * Builds and paints the download bar shown over the page. The constructor lays out a spinner, a
 * heading, the elided file name and a Cancel button, whose click is forwarded as cancelRequested.
 * setFileName and fileName go through the label's full text, so fileName returns the whole name
 * even while the label shows it cut. placement only computes a rectangle for the owner to apply;
 * it does not move the widget.
 */
#include "DownloadOverlay.h"

#include "Theme.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/ProgressRing.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

DownloadOverlay::DownloadOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("downloadOverlay"));
    setAccessibleName(QStringLiteral("Downloading"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    // A 22 px spinner in the accent colour, centred on the row's height.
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
    // The file name uses the text colour at 60 % opacity, dimmer than the heading above it.
    ui::setTextColour(m_name, faded);
    column->addWidget(m_name);
    // Stretch 1 gives the text column the spare width, so a long name elides while the button
    // keeps its size.
    row->addLayout(column, 1);

    // Reached with Tab like any button, and Space or Enter presses it.
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelDownload"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel download"));
    m_cancel->setFocusPolicy(Qt::StrongFocus);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255,255,255,0.08); color: #F8FAFC; border: 1px solid rgba(255,255,255,0.16);"
        " border-radius: 14px; padding: 6px 14px; font-weight: 600; }"
        " QPushButton:hover { background: rgba(255,255,255,0.14); }"
        " QPushButton:focus { border: 1px solid #38BDF8; }"));
    // The click is passed on as the overlay's own signal; the overlay does not stop anything
    // itself.
    connect(m_cancel, &QPushButton::clicked, this, &DownloadOverlay::cancelRequested);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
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
    // The height comes from the size hint and the width spans the area minus both margins. For an
    // 800 by 600 area and a hint height of 60 the result is x 14, y 526, width 772 and height 60;
    // an area narrower than 28 px gives width 0.
    const int height = sizeHint().height();
    return {kMargin, area.height() - kMargin - height, std::max(0, area.width() - 2 * kMargin), height};
}

void DownloadOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1 px border on pixel centres so it is not clipped at the
    // widget's edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // The panel colour is filled first and the border is drawn over it.
    p.fillPath(path, theme::kPanel);
    p.setPen(QPen(theme::white(0.16), 1));
    p.drawPath(path);
}
