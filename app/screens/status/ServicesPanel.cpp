/*
 * Shows the appliance's services as rows of a coloured dot, the name and the state text, reusing
 * the same widgets on each refresh. Dot paints a filled circle in the last colour it was given and
 * repaints only when that colour changes. setServices hides the whole panel for an empty list. It
 * grows a pool of rows to the longest list seen so far and hides surplus rows rather than deleting
 * them. Each shown row gets its dot colour from statuslook::serviceColour.
 */
#include "ServicesPanel.h"

#include "StatusLook.h"
#include "Theme.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// The 9-pixel round dot of a service's state.
class ServicesPanel::Dot : public QWidget {
public:
    explicit Dot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(9, 9);
    }
    void setColour(const QColor &colour)
    {
        // Refreshes often repeat the same state, so an unchanged colour causes no repaint.
        if (colour != m_colour) {
            m_colour = colour;
            update();
        }
    }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        // No pen, so the ellipse fills the whole 9 by 9 rectangle with no outline.
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

ServicesPanel::ServicesPanel(QWidget *parent)
    : GlassPanel(parent)
{
    setObjectName(QStringLiteral("servicesPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(8);
    column->addWidget(statuslook::sectionTitle(QStringLiteral("SERVICES"), this));
    m_rows = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    column->addWidget(m_rows);
}

void ServicesPanel::setServices(const QList<statustexts::ServiceRow> &services)
{
    // Only the panel is hidden; the pooled rows stay as they are, so a later non-empty list shows
    // the panel again with reused rows.
    setVisible(!services.isEmpty());
    while (m_pool.size() < services.size()) {
        Row row{new QWidget(m_rows), nullptr, nullptr, nullptr};
        row.row->setObjectName(QStringLiteral("service"));
        auto *line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        row.dot = new Dot(row.row);
        line->addWidget(row.dot);
        row.name = new ElidedLabel(QString(), row.row);
        row.name->setObjectName(QStringLiteral("serviceName"));
        row.name->setFont(theme::fontPx(13));
        ui::setTextColour(row.name, theme::kText);
        line->addWidget(row.name, 1);
        row.state = ui::label(QString(), theme::fontPx(11), theme::white(0.55), row.row);
        row.state->setObjectName(QStringLiteral("serviceState"));
        // The cap stops a long state text from squeezing the name, which has stretch 1 and elides
        // instead.
        row.state->setMaximumWidth(200);
        line->addWidget(row.state);
        m_rows->layout()->addWidget(row.row);
        m_pool.append(row);
    }
    for (qsizetype i = 0; i < m_pool.size(); ++i) {
        const bool shown = i < services.size();
        m_pool[i].row->setVisible(shown);
        if (!shown)
            continue;
        const statustexts::ServiceRow &service = services[i];
        m_pool[i].dot->setColour(statuslook::serviceColour(service.level));
        // An empty state would leave the dot with no name for a screen reader, so it is announced
        // as "no state".
        m_pool[i].dot->setAccessibleName(service.state.isEmpty() ? QStringLiteral("no state") : service.state);
        m_pool[i].name->setFullText(service.name);
        m_pool[i].state->setText(service.state);
    }
}
