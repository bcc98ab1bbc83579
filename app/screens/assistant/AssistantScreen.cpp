/*
 * Runs the agenda screen: a tab bar switches a stack of four AgendaPage widgets, a header button
 * reloads, and a floating button opens a create sheet for the current tab. AgendaStore holds the
 * data and drives the screen through its signals. changed rebuilds every page from the store's
 * state, marked redraws matching task cards in place, removed drops cards by kind and id, and
 * message shows a snack. Tapping a card asks for confirmation and then asks the store to remove
 * the record; ticking a task asks the store to toggle it. A Tab value serves as tab index, page
 * index and index into the text tables.
 */
#include "AssistantScreen.h"

#include "AgendaCards.h"
#include "AgendaLook.h"
#include "AgendaPage.h"
#include "CreateSheet.h"
#include "Theme.h"
#include "services/Clock.h"
#include "services/assistant/AgendaStore.h"
#include "ui/ConfirmDialog.h"
#include "ui/Icons.h"
#include "ui/Snack.h"

#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The add button's side, and its distance from the screen's right and bottom edges.
constexpr int kAddSize = 56;
constexpr int kAddMargin = 20;

// Both tables are indexed by Tab, as are the tab bar and page stack built from kTabNames, so their
// order must follow the Tab values.
const char *const kTabNames[] = {"Today", "Events", "Tasks", "Reminders"};
const char *const kEmptyTexts[] = {"Nothing on the agenda today.", "No events yet.", "No tasks — nice.",
                                   "No reminders set."};

QString emptyText(AssistantScreen::Tab tab)
{
    return QString::fromUtf8(kEmptyTexts[tab]);
}

// Reminder breaks out of the switch to the final return, so every kind gets a tab without a
// default label.
AssistantScreen::Tab tabOf(agenda::Kind kind)
{
    switch (kind) {
    case agenda::Kind::Event: return AssistantScreen::Events;
    case agenda::Kind::Task: return AssistantScreen::Tasks;
    case agenda::Kind::Reminder: break;
    }
    return AssistantScreen::Reminders;
}

// The local date from the app clock, passed to cards for their date text.
QDate today()
{
    return appclock::clock().localNow().date();
}

} // namespace

AssistantScreen::AssistantScreen(OrvaneServer server, QWidget *parent)
    : CompanionFrame(QStringLiteral("Assistant"), parent)
    , m_store(new AgendaStore(std::move(server), this))
{
    setObjectName(QStringLiteral("assistantScreen"));
    m_refresh = icons::button(icons::Glyph::Refresh, theme::kText, 22, QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    // Reloads everything; redraw disables the button while a load runs.
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_store->loadAll(); });
    setHeaderEnd(m_refresh);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_tabs = new QTabBar(content);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setAccessibleName(QStringLiteral("Agenda"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setFocusPolicy(Qt::StrongFocus);
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: transparent; color: rgba(255,255,255,0.6); padding: 10px 6px;"
        " border: none; border-bottom: 2px solid transparent; font-size: 14px; font-weight: 600; }"
        " QTabBar::tab:selected { color: #F8FAFC; border-bottom: 2px solid #38BDF8; }"
        " QTabBar::tab:focus { color: #F8FAFC; background: rgba(56,189,248,0.14); border-radius: 6px; }"));
    m_pages = new QStackedWidget(content);
    for (const char *name : kTabNames) {
        m_tabs->addTab(QString::fromLatin1(name));
        m_pages->addWidget(new AgendaPage(QString::fromLatin1(name), m_pages));
    }
    column->addWidget(m_tabs);
    column->addWidget(m_pages, 1);
    setFixedContent(content);
    // The page follows the tab by index; the add button is checked again because the Today tab has
    // none.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        m_pages->setCurrentIndex(index);
        updateAddButton();
    });

    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setIcon(icons::icon(icons::Glyph::Add, Qt::black, 28));
    m_add->setIconSize(QSize(28, 28));
    m_add->setFixedSize(kAddSize, kAddSize);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFocusPolicy(Qt::StrongFocus);
    m_add->setStyleSheet(QStringLiteral("QToolButton { background: #38BDF8; border: none; border-radius: %1px; }"
                                        " QToolButton:hover { background: #5CCBFA; }"
                                        " QToolButton:pressed { background: #2AA6DD; }"
                                        " QToolButton:focus { border: 2px solid #F8FAFC; }")
                             .arg(kAddSize / 2));
    connect(m_add, &QToolButton::clicked, this, [this] { add(); });
    // Records 76 pixels (56 + 20) under the snack bottom-inset property, the room the add button
    // and its margin take.
    setProperty(snack::kBottomInsetProperty, kAddSize + kAddMargin);

    connect(m_store, &AgendaStore::changed, this, &AssistantScreen::redraw);
    connect(m_store, &AgendaStore::marked, this, &AssistantScreen::showMark);
    connect(m_store, &AgendaStore::removed, this, &AssistantScreen::dropCards);
    connect(m_store, &AgendaStore::message, this, [this](const QString &text) { snack::show(this, text); });
    // Draws whatever state the store holds before the first load is started.
    redraw();
    m_store->loadAll();
}

AgendaPage *AssistantScreen::page(Tab tab) const
{
    return static_cast<AgendaPage *>(m_pages->widget(tab));
}

// Only the heading is read in this file, for the add button's name; Today has no sheet and gets a
// default-built request.
SheetRequest AssistantScreen::sheetFor(Tab tab)
{
    switch (tab) {
    case Events:
        return {QStringLiteral("New event"),
                {QStringLiteral("Title"), QStringLiteral("Location (optional)")},
                true,
                false,
                false};
    case Tasks:
        return {QStringLiteral("New task"),
                {QStringLiteral("Title"), QStringLiteral("Notes (optional)")},
                false,
                true,
                false};
    case Reminders: return {QStringLiteral("New reminder"), {QStringLiteral("Remind me to…")}, true, false, true};
    case Today: break;
    }
    return {};
}

void AssistantScreen::redraw()
{
    const AgendaState &state = m_store->state();
    // Disabled during a load, so the button cannot start a second one.
    m_refresh->setEnabled(!state.loading);
    if (state.loading)
        showBusy();
    else if (state.error)
        showMessage(*state.error);
    else {
        // Every page is rebuilt from the state; AgendaPage keeps each page's scroll position
        // across the refill.
        fillPages();
        showContent();
    }
    updateAddButton();
}

void AssistantScreen::fillPages()
{
    fillToday();
    fillEvents();
    fillTasks();
    fillReminders();
}

// Any kind other than Event makes a ReminderCard, so callers pass only Event or Reminder; tasks go
// through taskCard. The card starts without a parent and is reparented by AgendaPage::addCard.
QWidget *AssistantScreen::deletableCard(agenda::Kind kind, const agenda::Record &record)
{
    AgendaCard *card = nullptr;
    if (kind == agenda::Kind::Event)
        card = new EventCard(record, today(), nullptr);
    else
        card = new ReminderCard(record, today(), nullptr);
    // The connection belongs to the card and ends when the card is deleted. confirmDelete takes
    // the record by value, so the coroutine keeps its own copy even if a refill deletes the card
    // while the dialog is open.
    connect(card, &QAbstractButton::clicked, this, [this, card] { confirmDelete(card->kind(), card->record()); });
    return card;
}

QWidget *AssistantScreen::taskCard(const agenda::Record &task)
{
    auto *card = new TaskCard(task, nullptr);
    connect(card, &QAbstractButton::clicked, this, [this, card] { confirmDelete(card->kind(), card->record()); });
    // The store gets the card's id, which may be empty, and the state the user just set.
    connect(card, &TaskCard::toggled, this, [this, card](bool done) { m_store->toggleTask(card->id(), done); });
    return card;
}

void AssistantScreen::fillToday()
{
    AgendaPage *today = page(Today);
    today->clear();
    const std::optional<AgendaLists> &dashboard = m_store->state().dashboard;
    // Each section heading is added only when its list has items; a missing dashboard leaves the
    // page empty, so finish shows the Today text.
    if (dashboard && !dashboard->events.isEmpty()) {
        today->addSection(QStringLiteral("EVENTS"));
        for (const agenda::Record &event : dashboard->events)
            today->addCard(new CompactEventCard(event, ::today(), nullptr));
    }
    if (dashboard && !dashboard->tasks.isEmpty()) {
        today->addSection(QStringLiteral("TASKS DUE"));
        for (const agenda::Record &task : dashboard->tasks)
            today->addCard(taskCard(task));
    }
    if (dashboard && !dashboard->reminders.isEmpty()) {
        today->addSection(QStringLiteral("REMINDERS"));
        for (const agenda::Record &reminder : dashboard->reminders)
            today->addCard(deletableCard(agenda::Kind::Reminder, reminder));
    }
    today->finish(emptyText(Today));
}

void AssistantScreen::fillEvents()
{
    AgendaPage *events = page(Events);
    events->clear();
    for (const agenda::Record &event : m_store->state().lists.events)
        events->addCard(deletableCard(agenda::Kind::Event, event));
    events->finish(emptyText(Events));
}

void AssistantScreen::fillTasks()
{
    AgendaPage *tasks = page(Tasks);
    tasks->clear();
    const agenda::Records &all = m_store->state().lists.tasks;
    // Open tasks come first, in store order; completed ones follow under one heading. Tasks [A
    // done, B open, C done] give B, COMPLETED, A, C.
    for (const agenda::Record &task : all) {
        if (!agenda::isDone(task))
            tasks->addCard(taskCard(task));
    }
    bool headed = false;
    for (const agenda::Record &task : all) {
        if (!agenda::isDone(task))
            continue;
        // std::exchange returns the old false only on the first completed task, so the heading is
        // added once, and only when a completed task exists.
        if (!std::exchange(headed, true))
            tasks->addSection(QStringLiteral("COMPLETED"));
        tasks->addCard(taskCard(task));
    }
    tasks->finish(emptyText(Tasks));
}

void AssistantScreen::fillReminders()
{
    AgendaPage *reminders = page(Reminders);
    reminders->clear();
    for (const agenda::Record &reminder : m_store->state().lists.reminders)
        reminders->addCard(deletableCard(agenda::Kind::Reminder, reminder));
    reminders->finish(emptyText(Reminders));
}

void AssistantScreen::showMark(const QString &id)
{
    // In place, on both tabs: the card under the pointer keeps its place (the Tasks tab regroups its open
    // and completed tasks with the next load), so only its box and headline are drawn again.
    const AgendaState &state = m_store->state();
    // The Today tab lists the dashboard's tasks and the Tasks tab the full list; a missing
    // dashboard gives null and is skipped.
    const struct {
        Tab tab;
        const agenda::Records *tasks;
    } places[] = {{Today, state.dashboard ? &state.dashboard->tasks : nullptr}, {Tasks, &state.lists.tasks}};
    for (const auto &place : places) {
        // An id missing from a list gives -1 and skips that tab, so a card is redrawn only from a
        // record the store holds.
        const qsizetype at = place.tasks ? agenda::indexOf(*place.tasks, id) : -1;
        if (at < 0)
            continue;
        for (QWidget *item : page(place.tab)->items()) {
            auto *card = qobject_cast<TaskCard *>(item);
            if (card && card->id() == id)
                card->setRecord((*place.tasks)[at]);
        }
    }
}

void AssistantScreen::dropCards(agenda::Kind kind, const QString &id)
{
    // Searches Today and the kind's own tab. A CompactEventCard is not an AgendaCard, so on Today
    // only task and reminder cards can match.
    for (Tab tab : {Today, tabOf(kind)}) {
        // items returns a copy of the list, so dropCard can shrink the page's own list while this
        // loop runs.
        for (QWidget *item : page(tab)->items()) {
            auto *card = qobject_cast<AgendaCard *>(item);
            if (card && card->kind() == kind && card->id() == id)
                page(tab)->dropCard(card, emptyText(tab));
        }
    }
}

void AssistantScreen::resizeEvent(QResizeEvent *event)
{
    // The add button is placed by hand, so it is moved again on every resize.
    CompanionFrame::resizeEvent(event);
    placeAddButton();
}

void AssistantScreen::placeAddButton()
{
    // Bottom-right corner, 20 pixels in: on a 400 by 800 screen the button sits at (324, 724).
    // raise keeps it above its sibling widgets.
    m_add->move(width() - kAddSize - kAddMargin, height() - kAddSize - kAddMargin);
    m_add->raise();
}

void AssistantScreen::updateAddButton()
{
    const AgendaState &state = m_store->state();
    const Tab tab = Tab(m_tabs->currentIndex());
    // Hidden on Today, while loading and on error; otherwise named after the tab's sheet heading.
    const bool shown = !state.loading && !state.error && tab != Today;
    if (shown) {
        const QString name = sheetFor(tab).heading;
        m_add->setAccessibleName(name);
        m_add->setToolTip(name);
        placeAddButton();
    }
    m_add->setVisible(shown);
}

QCoro::Task<> AssistantScreen::add()
{
    const Tab tab = Tab(m_tabs->currentIndex());
    if (tab == Today)
        co_return;
    // Guards against the screen being destroyed while the sheet is open; both a destroyed screen
    // and an empty result end without creating anything.
    QPointer self(this);
    const std::optional<SheetResult> result = co_await CreateSheet::ask(this, sheetFor(tab));
    if (!self || !result)
        co_return;
    // Uses the tab read before the sheet opened, so switching tabs during the sheet does not
    // change which kind is created.
    switch (tab) {
    case Events: m_store->createEvent(*result); break;
    case Tasks: m_store->createTask(*result); break;
    case Reminders: m_store->createReminder(*result); break;
    case Today: break;
    }
}

QCoro::Task<> AssistantScreen::confirmDelete(agenda::Kind kind, agenda::Record record)
{
    // Same guard as in add: nothing is removed if the screen went away or the dialog was not
    // confirmed.
    QPointer self(this);
    const QString kindName = agenda::kindName(kind);
    const QString title = QStringLiteral("Delete %1?").arg(kindName);
    const QString text = QStringLiteral("\"%1\" will be removed.").arg(agenda::text(record, u"title"));
    const bool confirmed =
        co_await ConfirmDialog::ask(this, title, text, QStringLiteral("Delete"), agendalook::kDelete);
    if (!self || !confirmed)
        co_return;
    // The store is asked by kind and by the record's id, which may be empty.
    m_store->remove(kind, agenda::idOf(record));
}
