#pragma once

#include "ui/GlassPanel.h"

#include <optional>

class QLabel;
class QPushButton;

// How the app reaches the appliance: version, connection, live events, remote push, each with a sign of
// whether it is good, and the button that sends a test notification.
class DiagnosticsPanel : public GlassPanel {
    Q_OBJECT
public:
    explicit DiagnosticsPanel(QWidget *parent = nullptr);

    void setVersion(const std::optional<QString> &version);
    void setConnection(const QString &text);
    void setLiveEvents(bool connected);
    // Nothing: the row is hidden.
    void setPush(const std::optional<std::pair<QString, bool>> &push);

    QPushButton *testButton() const { return m_test; }

signals:
    void testNotificationRequested();

private:
    struct Row {
        QWidget *row;
        QLabel *icon;
        QLabel *value;
    };
    Row addRow(const QString &label);
    void setRow(Row &row, const QString &value, bool good);

    Row m_version;
    Row m_connection;
    Row m_live;
    Row m_push;
    QPushButton *m_test;
};
