/*
 * Builds the box status screen once and updates it from the poller's state. The constructor lays
 * out the gauges, temperature chips, jobs, services and diagnostics panels. It wires up the
 * diagnostics test button and the live-socket flag, then draws once and starts the poller. redraw
 * runs on every poller change: the header uptime follows the stats, and when there are no stats
 * the frame shows the error or a busy state instead of the panels. m_gauges is filled in kGauges
 * order, and redraw depends on that order to pair each row with its keys.
 */
#include "StatusScreen.h"

#include "ChipRow.h"
#include "DiagnosticsPanel.h"
#include "GaugeRow.h"
#include "JobsPanel.h"
#include "ServicesPanel.h"
#include "Theme.h"
#include "services/Clock.h"
#include "services/NotificationService.h"
#include "services/SocketService.h"
#include "services/status/StatusPoller.h"
#include "services/status/StatusTexts.h"
#include "ui/GlassPanel.h"
#include "ui/Labels.h"
#include "ui/Snack.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Widest the uptime text in the header may be, in pixels, before it is cut with an ellipsis.
constexpr int kUptimeMaxWidth = 260;

// The keys one gauge row reads from the stats: its percent, an optional history series, and an
// optional used and total pair for the detail line.
struct GaugeSource {
    const char *label;
    const char16_t *percent;
    const char16_t *series; // none: never a history line
    const char16_t *used;
    const char16_t *total;
};

// The order here sets the order on screen, and index i must match m_gauges[i] in redraw. Disk has
// no history line, and only Memory and Disk have a detail line.
const GaugeSource kGauges[] = {
    {"CPU", u"cpu_percent", u"cpu", nullptr, nullptr},
    {"GPU", u"gpu_percent", u"gpu", nullptr, nullptr},
    {"Memory", u"memory_percent", u"mem", u"memory_used_gb", u"memory_total_gb"},
    {"Swap", u"swap_percent", u"swap", nullptr, nullptr},
    {"Disk", u"disk_percent", nullptr, u"disk_used_gb", u"disk_total_gb"},
};

} // namespace

StatusScreen::StatusScreen(OrvaneServer server, QString model, QWidget *parent)
    : CompanionFrame(model.isEmpty() ? QStringLiteral("Box status") : model, parent)
    , m_poller(new StatusPoller(std::move(server), this))
{
    setObjectName(QStringLiteral("statusScreen"));
    m_uptime = ui::label(QString(), theme::fontPx(13), theme::white(0.6), this);
    m_uptime->setObjectName(QStringLiteral("uptime"));
    m_uptime->hide();
    setHeaderEnd(m_uptime);

    // Built without a parent and handed to setContent once all panels are added.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 24);
    column->setSpacing(14);

    auto *gauges = new GlassPanel(content);
    gauges->setObjectName(QStringLiteral("gaugesPanel"));
    auto *gaugeColumn = new QVBoxLayout(gauges);
    gaugeColumn->setContentsMargins(20, 18, 20, 18);
    gaugeColumn->setSpacing(12);
    for (const GaugeSource &source : kGauges) {
        auto *row = new GaugeRow(QString::fromLatin1(source.label), gauges);
        gaugeColumn->addWidget(row);
        m_gauges.append(row);
    }
    column->addWidget(gauges);

    m_temps = new GlassPanel(content);
    m_temps->setObjectName(QStringLiteral("tempsPanel"));
    auto *tempsLayout = new QVBoxLayout(m_temps);
    tempsLayout->setContentsMargins(20, 16, 20, 16);
    m_tempChips = new ChipRow(m_temps);
    tempsLayout->addWidget(m_tempChips);
    // Stays hidden until redraw finds at least one temperature chip.
    m_temps->hide();
    column->addWidget(m_temps);

    m_jobs = new JobsPanel(content);
    column->addWidget(m_jobs);
    m_services = new ServicesPanel(content);
    // Hidden so nothing shows before the first result; from then on setServices decides
    // visibility.
    m_services->hide();
    column->addWidget(m_services);
    m_diagnostics = new DiagnosticsPanel(content);
    m_diagnostics->setConnection(statustexts::connectionText(m_poller->server()));
    column->addWidget(m_diagnostics);
    column->addStretch();
    setContent(content);

    connect(m_diagnostics, &DiagnosticsPanel::testNotificationRequested, this, [this] { sendTestNotification(); });
    // Reads the current value first, then follows each change, so the diagnostics panel is right
    // from the start.
    ObservableFlag &live = SocketService::instance().connected();
    m_diagnostics->setLiveEvents(live.value());
    connect(&live, &ObservableFlag::changed, m_diagnostics, &DiagnosticsPanel::setLiveEvents);

    connect(m_poller, &StatusPoller::changed, this, &StatusScreen::redraw);
    // Draws whatever state the poller holds before it starts, so the frame shows busy, an error or
    // content straight away.
    redraw();
    m_poller->start();
}

QString StatusScreen::uptime() const
{
    // Returns the full text kept in the accessible name, not the possibly elided label text, and
    // an empty string while the label is hidden.
    return m_uptime->isVisibleTo(this) ? m_uptime->accessibleName() : QString();
}

void StatusScreen::redraw()
{
    const StatusState &state = m_poller->state();
    const std::optional<QString> uptime = statustexts::uptimeText(state.stats);
    // Visibility follows every result; the text below is only rebuilt when the full text changes.
    m_uptime->setVisible(uptime.has_value());
    if (uptime && m_uptime->accessibleName() != *uptime) {
        // As wide as its text up to a limit, past which it is cut; a screen reader reads it whole.
        m_uptime->setAccessibleName(*uptime);
        m_uptime->setText(m_uptime->fontMetrics().elidedText(*uptime, Qt::ElideRight, kUptimeMaxWidth));
    }

    // With no stats the panels keep their last values and are not updated. An error takes
    // precedence over the busy state.
    if (!state.stats) {
        if (state.error)
            showMessage(*state.error);
        else
            showBusy();
        return;
    }
    showContent();
    // m_gauges was built from kGauges, so both have the same count and share indexes.
    for (qsizetype i = 0; i < m_gauges.size(); ++i) {
        const GaugeSource &source = kGauges[i];
        // A source with no series gets an empty history, and its sparkline then draws nothing.
        const QList<double> series =
            source.series ? statustexts::history(state.stats, QStringView(source.series)) : QList<double>();
        const std::optional<QString> detail = source.used
            ? statustexts::detailLine(state.stats, QStringView(source.used), QStringView(source.total))
            : std::nullopt;
        m_gauges[i]->setValue(statustexts::pct(state.stats, QStringView(source.percent)), series, detail);
    }
    const QStringList temps = statustexts::temperatureChips(state.stats);
    m_temps->setVisible(!temps.isEmpty());
    m_tempChips->setTexts(temps);
    // Elapsed times are measured against the app clock at the moment of this redraw, so they
    // advance only when the poller reports a change.
    m_jobs->setJobs(statustexts::jobs(state.jobs, appclock::clock().epochMs()));
    m_jobs->setOnline(statustexts::onlineNames(state.users));
    m_services->setServices(statustexts::services(state.services));
    m_diagnostics->setVersion(state.version);
    // Stays empty when the state has no push entry; otherwise it carries the row's text and its
    // good flag.
    std::optional<std::pair<QString, bool>> push;
    if (state.push) {
        const statustexts::PushRow row = statustexts::pushRow(*state.push);
        push = std::make_pair(row.value, row.good);
    }
    m_diagnostics->setPush(push);
}

QCoro::Task<> StatusScreen::sendTestNotification()
{
    // The screen can be destroyed while the notification call is pending; the QPointer becomes
    // null then, and the check after the await stops any use of this.
    QPointer self(this);
    const NotificationResult result = co_await NotificationService::instance().show(kTestTitle, kTestBody);
    if (!self)
        co_return;
    snack::show(this,
                result.ok ? QStringLiteral("Sent — a system notification should have appeared.")
                          : QStringLiteral("Notification failed: %1").arg(result.error));
}
