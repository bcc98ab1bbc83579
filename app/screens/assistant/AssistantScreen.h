#pragma once

#include "models/OrvaneServer.h"
#include "services/assistant/AgendaRecords.h"
#include "services/assistant/SheetResult.h"
#include "ui/CompanionFrame.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class AgendaPage;
class AgendaStore;
class QStackedWidget;
class QTabBar;
class QToolButton;

// "Assistant": the user's agenda on the appliance in four tabs (Today, Events, Tasks, Reminders).
// A task's check box marks it done or open; tapping a card asks to delete its record; the round
// button adds an event, task or reminder through the create sheet.
class AssistantScreen : public CompanionFrame {
    Q_OBJECT
public:
    enum Tab { Today, Events, Tasks, Reminders };
    Q_ENUM(Tab)

    explicit AssistantScreen(OrvaneServer server, QWidget *parent = nullptr);

    AgendaStore *store() const { return m_store; }
    AgendaPage *page(Tab tab) const;
    QTabBar *tabs() const { return m_tabs; }
    QToolButton *addButton() const { return m_add; }
    QToolButton *refreshButton() const { return m_refresh; }

    // What the add button of each tab opens.
    static SheetRequest sheetFor(Tab tab);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void fillPages();
    void fillToday();
    void fillEvents();
    void fillTasks();
    void fillReminders();
    QWidget *taskCard(const agenda::Record &task);
    QWidget *deletableCard(agenda::Kind kind, const agenda::Record &record);
    void showMark(const QString &id);
    void dropCards(agenda::Kind kind, const QString &id);
    void placeAddButton();
    void updateAddButton();
    QCoro::Task<> add();
    QCoro::Task<> confirmDelete(agenda::Kind kind, agenda::Record record);

    AgendaStore *m_store;
    QToolButton *m_refresh;
    QTabBar *m_tabs;
    QStackedWidget *m_pages;
    QToolButton *m_add;
};
