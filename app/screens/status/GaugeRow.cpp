/*
 * Shows one resource gauge: the label, a thin bar with an optional detail line under it, a
 * sparkline of past values and the percentage. setValue derives everything from the raw percent
 * through statustexts and statuslook, so the bar, sparkline and percent text share one colour. The
 * getters read the values back from the widgets.
 */
#include "GaugeRow.h"

#include "Sparkline.h"
#include "StatusLook.h"
#include "Theme.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The thin rounded bar: a track of white at 10 % and the filled part.
class GaugeRow::Bar : public QWidget {
public:
    explicit Bar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void set(double fraction, const QColor &colour)
    {
        // Skips the repaint when neither the fraction nor the colour has changed.
        if (fraction == m_fraction && colour == m_colour)
            return;
        m_fraction = fraction;
        m_colour = colour;
        update();
    }
    double fraction() const { return m_fraction; }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track = QRectF(rect());
        // A radius of half the height makes both ends fully round, for the track and the fill
        // alike.
        const double radius = track.height() / 2;
        p.setBrush(theme::white(0.10));
        p.drawRoundedRect(track, radius, radius);
        if (m_fraction <= 0)
            return;
        p.setBrush(m_colour);
        // The fill starts at the left and spans that fraction of the track's width: 0.4 on a 200
        // px bar fills 80 px.
        p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * m_fraction, track.height())), radius, radius);
    }

private:
    double m_fraction = 0;
    QColor m_colour = theme::kAccent;
};

GaugeRow::GaugeRow(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    setObjectName(QStringLiteral("gauge"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLabel *name = ui::label(label, theme::fontPx(13, QFont::DemiBold), theme::kText, this);
    name->setFixedWidth(kLabelWidth);
    row->addWidget(name);

    auto *barColumn = new QVBoxLayout;
    barColumn->setSpacing(4);
    // Stretches above and below centre the bar, and the detail line when it is shown, vertically
    // against the label.
    barColumn->addStretch();
    m_bar = new Bar(this);
    m_bar->setAccessibleName(label + QStringLiteral(" usage"));
    barColumn->addWidget(m_bar);
    m_detail = ui::label(QString(), theme::fontPx(11), theme::white(0.45), this);
    m_detail->setObjectName(QStringLiteral("detail"));
    // Hidden until setValue receives a detail.
    m_detail->hide();
    barColumn->addWidget(m_detail);
    barColumn->addStretch();
    row->addLayout(barColumn, 1);

    m_sparkline = new Sparkline(this);
    m_sparkline->setAccessibleName(label + QStringLiteral(" history"));
    row->addWidget(m_sparkline);

    m_percent = ui::label(QString(), theme::fontPx(14, QFont::Bold), theme::kAccent, this);
    m_percent->setObjectName(QStringLiteral("percent"));
    m_percent->setFixedWidth(kPercentWidth);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_percent);
}

void GaugeRow::setValue(double percent, const QList<double> &history, const std::optional<QString> &detail)
{
    // The colour follows the value as sent, not the rounded one.
    const QColor colour = statuslook::gaugeColour(statustexts::gaugeLevel(percent));
    const QString text = statustexts::percentText(percent);
    m_bar->set(statustexts::barFraction(percent), colour);
    m_bar->setAccessibleDescription(text);
    m_sparkline->setSeries(history, colour);
    if (m_percent->text() != text)
        m_percent->setText(text);
    ui::setTextColour(m_percent, colour);
    // Without a detail the line is hidden but keeps its old text, which is why detailText checks
    // visibility.
    m_detail->setVisible(detail.has_value());
    if (detail && m_detail->text() != *detail)
        m_detail->setText(*detail);
}

double GaugeRow::fraction() const
{
    return m_bar->fraction();
}

QColor GaugeRow::colour() const
{
    return m_bar->colour();
}

QString GaugeRow::percentText() const
{
    return m_percent->text();
}

QString GaugeRow::detailText() const
{
    // isVisibleTo(this) asks about the detail line relative to this row, so the answer holds even
    // while the gauge itself is off screen.
    return m_detail->isVisibleTo(this) ? m_detail->text() : QString();
}
