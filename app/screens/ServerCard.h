#pragma once

#include "models/OrvaneServer.h"
#include "ui/GlassPanel.h"

class QToolButton;

// One appliance in the selection lists. The whole card connects; a saved card also has a button
// that forgets the appliance. To assistive technology the card is a button named by the
// appliance's name and host.
class ServerCard : public GlassCard {
    Q_OBJECT
public:
    enum class Kind { Discovered, Saved };

    ServerCard(const OrvaneServer &server, Kind kind, QWidget *parent = nullptr);

    const OrvaneServer &server() const { return m_server; }
    Kind kind() const { return m_kind; }
    QToolButton *forgetButton() const { return m_forget; }

signals:
    void connectRequested(const OrvaneServer &server);
    void forgetRequested(const OrvaneServer &server);

private:
    OrvaneServer m_server;
    Kind m_kind;
    QToolButton *m_forget = nullptr;
};
