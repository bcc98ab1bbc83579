#pragma once

#include "models/OrvaneServer.h"
#include "ui/CompanionFrame.h"

#include <QCoroTask>

class ChipRow;
class DiagnosticsPanel;
class QLabel;
class GaugeRow;
class GlassPanel;
class JobsPanel;
class ServicesPanel;
class StatusPoller;

// "Box status": a live dashboard of one appliance. Gauges with history lines, temperatures, the
// generations running and who is online, the services, and diagnostics with a test notification. The
// panels are built once and updated in place from the poller's state on every result.
class StatusScreen : public CompanionFrame {
    Q_OBJECT
public:
    inline static const QString kTestTitle = QStringLiteral("Orvane test notification");
    inline static const QString kTestBody = QStringLiteral("If you can read this outside the app, notifications work.");

    // model: the appliance's model text from its check; the title when not empty.
    StatusScreen(OrvaneServer server, QString model, QWidget *parent = nullptr);

    StatusPoller *poller() const { return m_poller; }
    QList<GaugeRow *> gauges() const { return m_gauges; }
    QString uptime() const;

private:
    void redraw();
    QCoro::Task<> sendTestNotification();

    StatusPoller *m_poller;
    QLabel *m_uptime;
    QList<GaugeRow *> m_gauges;
    GlassPanel *m_temps;
    ChipRow *m_tempChips;
    JobsPanel *m_jobs;
    ServicesPanel *m_services;
    DiagnosticsPanel *m_diagnostics;
};
