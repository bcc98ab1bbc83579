#pragma once

#include "services/status/StatusTexts.h"
#include "ui/GlassPanel.h"

class ElidedLabel;
class QLabel;

// The appliance's services in the order it sent them: a dot in the colour of the state, the name, and
// the state as sent.
class ServicesPanel : public GlassPanel {
    Q_OBJECT
public:
    explicit ServicesPanel(QWidget *parent = nullptr);

    // Hides the panel when there is nothing to show.
    void setServices(const QList<statustexts::ServiceRow> &services);

private:
    class Dot;
    struct Row {
        QWidget *row;
        Dot *dot;
        ElidedLabel *name;
        QLabel *state;
    };
    QWidget *m_rows;
    QList<Row> m_pool;
};
