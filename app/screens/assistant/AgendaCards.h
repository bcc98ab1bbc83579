#pragma once

#include "services/assistant/AgendaRecords.h"
#include "ui/GlassPanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDate>

class ElidedLabel;
class QLabel;

// The row inside every agenda card: a leading element, the headline and a detail line (its parts
// joined by " · "; hidden when empty). Texts from the appliance are plain text.
class AgendaRow : public QWidget {
    Q_OBJECT
public:
    AgendaRow(QWidget *leading, QWidget *parent);

    void setHeadline(const QString &text, bool struckOut = false);
    void setDetail(const QStringList &parts, const QColor &colour);
    QString headline() const;
    QString detail() const;
    QColor detailColour() const;

private:
    ElidedLabel *m_headline;
    ElidedLabel *m_detail;
};

// The thin upright bar in an event's colour.
class EventMarker : public QWidget {
    Q_OBJECT
public:
    EventMarker(const QColor &colour, QWidget *parent);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};

// A task's round-cornered check box, ticked in the accent colour: a QCheckBox to assistive technology,
// drawn by the app.
class TaskCheck : public QCheckBox {
    Q_OBJECT
public:
    explicit TaskCheck(QWidget *parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

// A card that asks to delete its record when tapped (anywhere but a task's check box).
class AgendaCard : public GlassCard {
    Q_OBJECT
public:
    AgendaCard(agenda::Kind kind, agenda::Record record, QWidget *parent);

    agenda::Kind kind() const { return m_kind; }
    const agenda::Record &record() const { return m_record; }
    std::optional<QString> id() const { return agenda::idOf(m_record); }
    AgendaRow *row() const { return m_row; }

protected:
    void setRow(AgendaRow *row);
    void nameFromRow();

    agenda::Kind m_kind;
    agenda::Record m_record;
    AgendaRow *m_row = nullptr;
};

class EventCard : public AgendaCard {
    Q_OBJECT
public:
    EventCard(agenda::Record record, QDate today, QWidget *parent);
    EventMarker *marker() const { return m_marker; }

private:
    EventMarker *m_marker;
};

class TaskCard : public AgendaCard {
    Q_OBJECT
public:
    TaskCard(agenda::Record record, QWidget *parent);

    TaskCheck *check() const { return m_check; }
    // Shows the mark the record now has.
    void setRecord(agenda::Record record);

signals:
    // The user changed the check box.
    void toggled(bool done);

private:
    void showRecord();

    TaskCheck *m_check;
};

class ReminderCard : public AgendaCard {
    Q_OBJECT
public:
    ReminderCard(agenda::Record record, QDate today, QWidget *parent);
};

// An event on the Today tab: the same row on a panel that does nothing when tapped.
class CompactEventCard : public GlassPanel {
    Q_OBJECT
public:
    CompactEventCard(const agenda::Record &record, QDate today, QWidget *parent);
    EventMarker *marker() const { return m_marker; }
    AgendaRow *row() const { return m_row; }

private:
    EventMarker *m_marker;
    AgendaRow *m_row;
};

namespace agendacards {
// The parts of an event's and a reminder's detail line.
QStringList eventDetail(const agenda::Record &event, QDate today);
QStringList reminderDetail(const agenda::Record &reminder, QDate today);
QStringList taskDetail(const agenda::Record &task);
} // namespace agendacards
