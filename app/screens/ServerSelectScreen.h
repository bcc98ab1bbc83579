#pragma once

#include "models/EdgeCheck.h"
#include "models/OrvaneServer.h"
#include "services/DiscoveryService.h"
#include "ui/AppBackground.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ProgressRing;
class ServerCard;

// Where the user picks an appliance: one found on the network, one used before, or one typed in.
// Connecting checks the appliance (falling back from port 1337 to 80), saves it as the last one
// and opens it; while a check runs every choice is disabled.
class ServerSelectScreen : public AppBackground {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 460;

    explicit ServerSelectScreen(QWidget *parent = nullptr);
    ~ServerSelectScreen() override;

    // Runs the connect flow for one appliance; does nothing while another one runs.
    QCoro::Task<> connectTo(OrvaneServer server);
    void connectTyped();
    QCoro::Task<> forget(OrvaneServer server);

    bool connecting() const { return m_connecting; }
    DiscoveryService &discovery() { return m_discovery; }
    QList<ServerCard *> cards() const;

signals:
    // A verified appliance was chosen and saved; the web shell opens for it.
    void connected(const OrvaneServer &server, const QString &model);
    void errorShown(const QString &message);

private:
    QWidget *buildHeader();
    QWidget *buildDiscoveredSection();
    QWidget *buildManualEntry();
    void loadSaved();
    void redraw();
    void rebuildLists(const QList<OrvaneServer> &discovered, const QList<OrvaneServer> &saved);
    void setConnecting(bool connecting);
    void showError(const QString &message);

    DiscoveryService m_discovery;
    QList<OrvaneServer> m_saved;
    bool m_connecting = false;
    QString m_shownLists;

    QToolButton *m_rescan = nullptr;
    ProgressRing *m_scanRing = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_listPage = nullptr;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLineEdit *m_address = nullptr;
    QPushButton *m_connect = nullptr;
    ProgressRing *m_connectRing = nullptr;
};
