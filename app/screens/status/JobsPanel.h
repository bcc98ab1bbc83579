#pragma once

#include "services/status/StatusTexts.h"
#include "ui/GlassPanel.h"

class ChipRow;
class ElidedLabel;
class QLabel;

// The generations running now, one row each with how long it has run, and who is online.
class JobsPanel : public GlassPanel {
    Q_OBJECT
public:
    explicit JobsPanel(QWidget *parent = nullptr);

    void setJobs(const QList<statustexts::JobRow> &jobs);
    void setOnline(const QStringList &names);

private:
    struct Row {
        QWidget *row;
        ElidedLabel *title;
        QLabel *elapsed;
    };
    QLabel *m_heading;
    QLabel *m_nothing;
    QWidget *m_rows;
    QList<Row> m_pool;
    QLabel *m_onlineHeading;
    ChipRow *m_online;
};
