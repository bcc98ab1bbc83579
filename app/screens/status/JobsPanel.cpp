/*
 * Shows the generations running now and the names online, refreshing the same widgets on each
 * call. setJobs keeps a pool of row widgets that only grows, up to the longest job list seen so
 * far. Rows past the current list are hidden rather than deleted, so later refreshes reuse the
 * same labels. setOnline shows the ONLINE heading and the chip row together, and only when at
 * least one name is given. The two setters do not depend on each other and can be called in either
 * order after construction.
 */
#include "JobsPanel.h"

#include "ChipRow.h"
#include "StatusLook.h"
#include "Theme.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

JobsPanel::JobsPanel(QWidget *parent)
    : GlassPanel(parent)
{
    setObjectName(QStringLiteral("jobsPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(8);
    m_heading = statuslook::sectionTitle(statustexts::jobsHeading(0), this);
    column->addWidget(m_heading);
    m_nothing = ui::label(QStringLiteral("Nothing generating right now."), theme::fontPx(13), theme::white(0.5), this);
    column->addWidget(m_nothing);
    m_rows = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    column->addWidget(m_rows);
    m_onlineHeading = statuslook::sectionTitle(QStringLiteral("ONLINE"), this);
    m_onlineHeading->hide();
    column->addSpacing(4);
    column->addWidget(m_onlineHeading);
    m_online = new ChipRow(this);
    m_online->setObjectName(QStringLiteral("online"));
    m_online->hide();
    column->addWidget(m_online);
}

void JobsPanel::setJobs(const QList<statustexts::JobRow> &jobs)
{
    m_heading->setText(statustexts::jobsHeading(jobs.size()));
    m_nothing->setVisible(jobs.isEmpty());
    // Only adds rows, never removes them. With 5 rows pooled and 2 jobs, nothing is built here,
    // and the loop below hides the rows at index 2 to 4.
    while (m_pool.size() < jobs.size()) {
        Row row{new QWidget(m_rows), nullptr, nullptr};
        auto *line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *sparkle = new QLabel(row.row);
        sparkle->setPixmap(icons::pixmap(icons::Glyph::Sparkle, theme::kAccent, 16, devicePixelRatioF()));
        sparkle->setAccessibleName(QStringLiteral("Generating"));
        line->addWidget(sparkle);
        row.title = new ElidedLabel(QString(), row.row);
        row.title->setObjectName(QStringLiteral("job"));
        row.title->setFont(theme::fontPx(13));
        ui::setTextColour(row.title, theme::kText);
        // Stretch 1 gives the title all spare width so it elides, while the elapsed label keeps
        // its natural width at the right.
        line->addWidget(row.title, 1);
        row.elapsed = ui::label(QString(), theme::fontPx(11), theme::white(0.5), row.row);
        row.elapsed->setObjectName(QStringLiteral("elapsed"));
        line->addWidget(row.elapsed);
        m_rows->layout()->addWidget(row.row);
        m_pool.append(row);
    }
    for (qsizetype i = 0; i < m_pool.size(); ++i) {
        // Hidden rows keep their old text until a longer list reuses them and overwrites it.
        const bool shown = i < jobs.size();
        m_pool[i].row->setVisible(shown);
        if (!shown)
            continue;
        m_pool[i].title->setFullText(jobs[i].title);
        m_pool[i].elapsed->setText(jobs[i].elapsed);
    }
}

void JobsPanel::setOnline(const QStringList &names)
{
    m_onlineHeading->setVisible(!names.isEmpty());
    m_online->setVisible(!names.isEmpty());
    // The texts are set even while hidden, so an empty list also clears the old chips.
    m_online->setTexts(names);
}
