/*
 * Drives the assistant screen against one devbox process started for the whole run, whose "today"
 * is kToday and which signs in by companion key. Each test installs a manual clock at 14:20 UTC on
 * kToday, so relative details such as "Today 9:05 AM" or "3/6 11:00 AM" stay fixed. openScreen
 * gives each test a new, shown AssistantScreen once the store's first loadEnded arrives. Faults
 * set per request path shape the devbox's answers: a literal body, a status, a stall or a page.
 * Tests whose changes the devbox accepts put the record back, because the devbox's data outlives
 * each test.
 */
#include "AccessibleWalk.h"
#include "DevboxProcess.h"
#include "DialogFinders.h"
#include "Theme.h"
#include "screens/assistant/AgendaCards.h"
#include "screens/assistant/AgendaLook.h"
#include "screens/assistant/AgendaPage.h"
#include "screens/assistant/AssistantScreen.h"
#include "screens/assistant/CreateSheet.h"
#include "services/ManualClock.h"
#include "services/ReplyReader.h"
#include "services/assistant/AgendaRequests.h"
#include "services/assistant/AgendaStore.h"
#include "ui/ConfirmDialog.h"
#include "ui/Navigator.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <memory>

using agenda::Kind;

namespace {

// Has to agree with both the --today given to the devbox in initTestCase and the date of the
// manual clock in init, or Today's grouping and the "Today …" details drift apart.
const QDate kToday(2025, 3, 5);

// Fault answer that makes the devbox send this text as the reply body verbatim, so it can be
// invalid JSON, as the "broken JSON" row needs.
QJsonObject body(const char *json)
{
    return {{"mode", "body"}, {"body", QString::fromUtf8(json)}};
}

// Fault answer that makes the devbox reply with only this HTTP status.
QJsonObject status(int code)
{
    return {{"mode", "status"}, {"status", code}};
}

// Collects every snack bar text under the screen; tests compare the whole list, so an extra snack
// fails them too.
QStringList snacks(QWidget *screen)
{
    QStringList texts;
    for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("snackText")))
        texts << label->text();
    return texts;
}

// A page's items as a screen reader meets them: headings by their text, cards by their headline.
QStringList itemTexts(AgendaPage *page)
{
    QStringList texts;
    for (QWidget *item : page->items()) {
        if (auto *label = qobject_cast<QLabel *>(item))
            texts << label->text();
        else
            texts << item->accessibleName();
    }
    return texts;
}

// Returns the first item that casts to Card and whose accessible name is the title, or nullptr
// when none matches.
template <typename Card> Card *cardNamed(AgendaPage *page, const QString &title)
{
    for (QWidget *item : page->items()) {
        if (auto *card = qobject_cast<Card *>(item); card && card->accessibleName() == title)
            return card;
    }
    return nullptr;
}

void clickCard(QWidget *card)
{
    // Away from a task's check box: the right end of the card.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 40, card->height() / 2));
}

// mkpath comes first because QPixmap::save does not create missing folders; files are named
// assistant-<name>.png.
void grab(QWidget *screen, const QString &name)
{
    QDir().mkpath(QStringLiteral(ORVANE_GRAB_DIR));
    screen->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/assistant-%1.png").arg(name));
}

} // namespace

// QtTest runs the slots in declaration order against the one devbox, so a slot that changes a
// record must restore it before the next slot reads the agenda.
class TestAssistantScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void tabsShowTheAgenda();
    void emptyTabsAndSections_data();
    void emptyTabsAndSections();
    void messagesInsteadOfTheTabs_data();
    void messagesInsteadOfTheTabs();
    void addButtonFollowsTabAndState();
    void todaysEventsCannotBeDeleted();
    void aMarkShowsAtOnceAndComesBack();
    void aDeletionShowsAtOnceAndComesBack();
    void addingThroughTheSheetKeepsTheTab();
    void everyTextIsReadable();
    void escapeGoesBack();

private:
    // The screen on the devbox, shown, with its first load applied.
    std::unique_ptr<AssistantScreen> openScreen();
    // Its spy exists only from this call on, so it catches a load that ends after it; the trigger
    // must come just before, with no event loop run in between.
    bool nextLoad(AssistantScreen *screen);

    // Started in initTestCase and stopped in cleanupTestCase; faults on it are cleared in cleanup
    // after every test.
    DevboxProcess m_devbox;
    // Made anew in init for each test and installed as the app clock.
    std::unique_ptr<ManualClock> m_clock;
};

void TestAssistantScreen::initTestCase()
{
    // Any start error is put into the failure message; without the devbox no test can run.
    QString error;
    QVERIFY2(m_devbox.start(
                 {QStringLiteral("--companion-key-auth"), QStringLiteral("--today"), kToday.toString(Qt::ISODate)}, 0,
                 false, &error),
             qPrintable(error));
}

void TestAssistantScreen::cleanupTestCase()
{
    m_devbox.stop();
}

void TestAssistantScreen::init()
{
    // 14:20 UTC on kToday; the sheet's default reminder time, 15:20, is one hour past it.
    m_clock = std::make_unique<ManualClock>(QDateTime(kToday, QTime(14, 20), QTimeZone::utc()).toMSecsSinceEpoch());
    appclock::install(m_clock.get());
}

void TestAssistantScreen::cleanup()
{
    // Runs after every test, so faults left by a test that failed before its own clearFault do not
    // reach the next one.
    m_devbox.clearFault(QString());
    // Uninstalled before the clock is destroyed on the next line, so the app never holds a freed
    // clock.
    appclock::install(nullptr);
    m_clock.reset();
}

std::unique_ptr<AssistantScreen> TestAssistantScreen::openScreen()
{
    // Gives nullptr when the window is not exposed or the first load has not ended within 15 s;
    // every caller checks it with QVERIFY.
    auto screen = std::make_unique<AssistantScreen>(
        OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox.port()));
    // Listened to before the event loop runs: the first load is under way already.
    QSignalSpy ended(screen->store(), &AgendaStore::loadEnded);
    screen->resize(720, 860);
    screen->show();
    // Exactly one loadEnded: the first load's, since no other load has been started.
    if (!QTest::qWaitForWindowExposed(screen.get()) || !QTest::qWaitFor([&] { return ended.size() == 1; }, 15000))
        return nullptr;
    return screen;
}

bool TestAssistantScreen::nextLoad(AssistantScreen *screen)
{
    QSignalSpy ended(screen->store(), &AgendaStore::loadEnded);
    return ended.wait(15000);
}

// Reads the devbox's seeded agenda on each tab: Today groups events, tasks due and reminders under
// upper-case headings, and the other tabs list cards only.
void TestAssistantScreen::tabsShowTheAgenda()
{
    auto screen = openScreen();
    QVERIFY(screen);
    QCOMPARE(screen->body(), CompanionFrame::Body::Content);
    QCOMPARE(screen->title(), QStringLiteral("Assistant"));

    AgendaPage *today = screen->page(AssistantScreen::Today);
    QCOMPARE(itemTexts(today),
             QStringList({"EVENTS", "Team stand-up", "TASKS DUE", "Buy groceries", "Pay the electricity bill",
                          "REMINDERS", "Take vitamins", "Stand-up notes"}));
    // Item 0 is the "EVENTS" heading, so item 1 is the first event; Today shows events as compact
    // cards, not as EventCards.
    auto *standUp = qobject_cast<CompactEventCard *>(today->items()[1]);
    QVERIFY(standUp);
    QCOMPARE(standUp->row()->detail(), QStringLiteral("Today 9:05 AM · Room 2"));
    QCOMPARE(standUp->marker()->colour(), QColor::fromRgba(0xFF64FFDA));
    auto *notes = cardNamed<ReminderCard>(today, QStringLiteral("Stand-up notes"));
    QCOMPARE(notes->row()->detail(), QStringLiteral("Today 9:05 AM · weekly"));
    grab(screen.get(), QStringLiteral("today"));

    screen->tabs()->setCurrentIndex(AssistantScreen::Events);
    AgendaPage *events = screen->page(AssistantScreen::Events);
    QCOMPARE(itemTexts(events),
             QStringList({"Team stand-up", "Design review", "Dentist", "Family dinner", "Flight to Lisbon"}));
    // Days other than today are written month/day, as "3/6 11:00 AM" for the day after kToday; a
    // location and a sharer are added after " · ".
    const struct {
        const char *title;
        QRgb marker;
        const char *detail;
    } expectedEvents[] = {
        {"Design review", 0xFF38BDF8, "3/6 11:00 AM"}, // "Teal" is no colour the appliance names
        {"Dentist", 0xFFE040FB, "3/7 2:30 PM · Main Street 12"},
        {"Family dinner", 0xFF38BDF8, "3/8 7:00 PM · Mira's place · shared by Mira"},
        {"Flight to Lisbon", 0xFF38BDF8, "3/11 7:45 AM"},
    };
    for (const auto &expected : expectedEvents) {
        auto *card = cardNamed<EventCard>(events, QString::fromUtf8(expected.title));
        QVERIFY2(card, expected.title);
        QCOMPARE(card->marker()->colour(), QColor::fromRgba(expected.marker));
        QCOMPARE(card->row()->detail(), QString::fromUtf8(expected.detail));
    }
    grab(screen.get(), QStringLiteral("events"));

    screen->tabs()->setCurrentIndex(AssistantScreen::Tasks);
    AgendaPage *tasks = screen->page(AssistantScreen::Tasks);
    QCOMPARE(itemTexts(tasks),
             QStringList({"Renew passport", "Buy groceries", "Pay the electricity bill", "Call the landlord",
                          "Read <b>Dune</b> & take notes", "COMPLETED", "Water the plants", "Archive old backups"}));
    // Open tasks come first and done ones after the COMPLETED heading; an urgent task's detail
    // takes agendalook::kUrgent, while others, high priority included, take white at 0.55.
    const struct {
        const char *title;
        bool done;
        const char *detail;
        QColor colour;
    } expectedTasks[] = {
        {"Renew passport", false, "due 2025-03-06 · urgent", agendalook::kUrgent},
        {"Buy groceries", false, "due 2025-03-05", theme::white(0.55)},
        {"Call the landlord", false, "", theme::white(0.55)}, // no priority: normal, and no date
        {"Water the plants", true, "low", theme::white(0.55)},
        {"Archive old backups", true, "due 2025-03-03 · high", theme::white(0.55)}, // "completed": 2
    };
    for (const auto &expected : expectedTasks) {
        auto *card = cardNamed<TaskCard>(tasks, QString::fromUtf8(expected.title));
        QVERIFY2(card, expected.title);
        QCOMPARE(card->check()->isChecked(), expected.done);
        QCOMPARE(card->row()->detail(), QString::fromUtf8(expected.detail));
        // A task with no date and normal priority has an empty detail, so only shown details have
        // their colour checked.
        if (!card->row()->detail().isEmpty())
            QCOMPARE(card->row()->detailColour(), expected.colour);
        auto *headline = card->findChild<QLabel *>(QStringLiteral("headline"));
        // Done tasks are struck out and ticked; open ones are neither.
        QCOMPARE(headline->font().strikeOut(), expected.done);
    }
    grab(screen.get(), QStringLiteral("tasks"));

    screen->tabs()->setCurrentIndex(AssistantScreen::Reminders);
    AgendaPage *reminders = screen->page(AssistantScreen::Reminders);
    // The bell label's accessible name tells whether push is on; a reminder that gives no setting
    // counts as on.
    const struct {
        const char *title;
        const char *bell;
    } expectedBells[] = {
        {"Take vitamins", "Push notification on"},
        {"Call Mom", "Push notification off"}, // push_enabled 0
        {"Put the bins out", "Push notification on"}, // none given
    };
    for (const auto &expected : expectedBells) {
        auto *card = cardNamed<ReminderCard>(reminders, QString::fromUtf8(expected.title));
        QVERIFY2(card, expected.title);
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("bell"))->accessibleName(), QString::fromUtf8(expected.bell));
    }
    QCOMPARE(cardNamed<ReminderCard>(reminders, QStringLiteral("Call Mom"))->row()->detail(),
             QStringLiteral("3/6 6:30 PM"));
    grab(screen.get(), QStringLiteral("reminders"));
}

// Each row replaces the devbox's dashboard and tasks answers; today and taskItems are the item
// texts expected on Today and Tasks, empty meaning the empty text shows instead.
void TestAssistantScreen::emptyTabsAndSections_data()
{
    QTest::addColumn<QByteArray>("dashboard");
    QTest::addColumn<QByteArray>("tasks");
    QTest::addColumn<QStringList>("today");
    QTest::addColumn<QStringList>("taskItems");
    // An empty dashboard object and an empty task list leave all four tabs empty, with no snack.
    QTest::newRow("nothing anywhere") << QByteArray(R"({})") << QByteArray(R"({"tasks": []})") << QStringList()
                                      << QStringList();
    // Missing, empty and null lists all read as empty, so Today shows only its tasks section;
    // "completed": 0 still counts as open.
    QTest::newRow("only tasks today, none done")
        << QByteArray(R"({"events": [], "tasks": [{"id": 1, "title": "A"}], "reminders": null})")
        << QByteArray(R"({"tasks": [{"id": 1, "title": "A"}, {"id": 2, "title": "B", "completed": 0}]})")
        << QStringList({"TASKS DUE", "A"}) << QStringList({"A", "B"});
    // A is done, so it moves after B and C under COMPLETED even though the devbox lists it first.
    QTest::newRow("done ones after the open ones")
        << QByteArray(R"({"reminders": [{"id": 3, "title": "R"}]})")
        << QByteArray(R"({"tasks": [{"id": 1, "title": "A", "completed": 1}, {"id": 2, "title": "B"},
                                     {"id": 4, "title": "C"}]})")
        << QStringList({"REMINDERS", "R"}) << QStringList({"B", "C", "COMPLETED", "A"});
}

void TestAssistantScreen::emptyTabsAndSections()
{
    QFETCH(QByteArray, dashboard);
    QFETCH(QByteArray, tasks);
    QFETCH(QStringList, today);
    QFETCH(QStringList, taskItems);
    // Events and reminders are faked empty in every row, so only the dashboard and tasks columns
    // vary.
    QVERIFY(m_devbox.setFault(agendarequests::kDashboard, body(dashboard.constData())));
    QVERIFY(m_devbox.setFault(agendarequests::kTasks, body(tasks.constData())));
    QVERIFY(m_devbox.setFault(agendarequests::kEvents, body(R"({"events": []})")));
    QVERIFY(m_devbox.setFault(agendarequests::kReminders, body(R"({})")));
    auto screen = openScreen();
    QVERIFY(screen);
    const struct {
        AssistantScreen::Tab tab;
        QStringList items;
        const char *empty;
    } pages[] = {
        {AssistantScreen::Today, today, "Nothing on the agenda today."},
        {AssistantScreen::Events, {}, "No events yet."},
        {AssistantScreen::Tasks, taskItems, "No tasks — nice."},
        {AssistantScreen::Reminders, {}, "No reminders set."},
    };
    for (const auto &page : pages) {
        QCOMPARE(itemTexts(screen->page(page.tab)), page.items);
        // The empty text shows exactly when a page has no items, and then it must be that tab's
        // own text.
        QCOMPARE(screen->page(page.tab)->isShowingEmptyText(), page.items.isEmpty());
        if (page.items.isEmpty())
            QCOMPARE(screen->page(page.tab)->emptyText(), QString::fromUtf8(page.empty));
    }
    QVERIFY(snacks(screen.get()).isEmpty());
    // Only this row saves a picture, so the file is not overwritten once per row.
    if (QTest::currentDataTag() == QByteArray("nothing anywhere"))
        grab(screen.get(), QStringLiteral("empty"));
}

// Each row makes one of the agenda requests fail and names the message shown in place of the tabs.
void TestAssistantScreen::messagesInsteadOfTheTabs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("message"); // empty: the tabs, with that part empty
    // A 500 on one list is not fatal: the tabs still show, with Events empty and the other tabs
    // filled.
    QTest::newRow("events 500") << agendarequests::kEvents << status(500) << "";
    QTest::newRow("dashboard 401") << agendarequests::kDashboard << status(401) << replyreader::kSignInText;
    QTest::newRow("signed out") << agendarequests::kTasks << QJsonObject{{"mode", "page"}} << replyreader::kSignInText;
    QTest::newRow("not JSON") << agendarequests::kReminders << body("<<>>x")
                              << replyreader::kSignInText; // a body that begins with "<" is the sign-in page
    // Offsets count from zero: in {"reminders": [} the stray "}" sits at 15, which the message
    // reports.
    QTest::newRow("broken JSON") << agendarequests::kReminders << body("{\"reminders\": [}")
                                 << "Could not load the assistant. The answer is not JSON (Unexpected character at 15)";
}

void TestAssistantScreen::messagesInsteadOfTheTabs()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, message);
    QVERIFY(m_devbox.setFault(path, answer));
    auto screen = openScreen();
    QVERIFY(screen);
    // Only the events 500 row has no message; it checks that the tabs came and no snack was
    // raised.
    if (message.isEmpty()) {
        QCOMPARE(screen->body(), CompanionFrame::Body::Content);
        QVERIFY(screen->page(AssistantScreen::Events)->isShowingEmptyText());
        QVERIFY(!screen->page(AssistantScreen::Tasks)->isShowingEmptyText());
        QVERIFY(snacks(screen.get()).isEmpty());
        return;
    }
    QCOMPARE(screen->body(), CompanionFrame::Body::Message);
    QCOMPARE(screen->message(), message);
    // In the message state Refresh stays usable for a retry, and the add button is hidden.
    QVERIFY(screen->refreshButton()->isEnabled());
    QVERIFY(!screen->addButton()->isVisible());
    if (QTest::currentDataTag() == QByteArray("dashboard 401"))
        grab(screen.get(), QStringLiteral("signed-out"));
    // Refresh tries again: with the fault gone the tabs come.
    m_devbox.clearFault(path);
    screen->refreshButton()->click();
    QVERIFY(nextLoad(screen.get()));
    QCOMPARE(screen->body(), CompanionFrame::Body::Content);
}

// The add button shows on Events, Tasks and Reminders with a name per tab, and is hidden on Today
// and while a load runs.
void TestAssistantScreen::addButtonFollowsTabAndState()
{
    auto screen = openScreen();
    QVERIFY(screen);
    QToolButton *add = screen->addButton();
    QVERIFY(!add->isVisible());
    const struct {
        AssistantScreen::Tab tab;
        const char *name;
    } tabs[] = {{AssistantScreen::Events, "New event"},
                {AssistantScreen::Tasks, "New task"},
                {AssistantScreen::Reminders, "New reminder"}};
    for (const auto &tab : tabs) {
        screen->tabs()->setCurrentIndex(tab.tab);
        QVERIFY(add->isVisible());
        QCOMPARE(add->accessibleName(), QString::fromUtf8(tab.name));
    }
    screen->tabs()->setCurrentIndex(AssistantScreen::Today);
    QVERIFY(!add->isVisible());

    // Pressing it on Tasks opens "New task".
    screen->tabs()->setCurrentIndex(AssistantScreen::Tasks);
    add->click();
    CreateSheet *sheet = nullptr;
    // The lambda stores the found sheet, so it can be used after the wait.
    QVERIFY(QTest::qWaitFor([&] { return (sheet = screen->findChild<CreateSheet *>()) && sheet->isVisible(); }, 5000));
    // The task sheet has two sheetInput fields; the Escape goes to the first one findChild
    // returns.
    QCOMPARE(sheet->findChildren<QLineEdit *>(QStringLiteral("sheetInput")).size(), 2);
    QTest::keyClick(sheet->findChild<QLineEdit *>(QStringLiteral("sheetInput")), Qt::Key_Escape);
    QTRY_VERIFY(!screen->findChild<CreateSheet *>() || !screen->findChild<CreateSheet *>()->isVisible());

    // While a load runs: no add button, and Refresh waits.
    QVERIFY(m_devbox.setFault(agendarequests::kDashboard, {{"mode", "stall"}}));
    screen->refreshButton()->click();
    QCOMPARE(screen->body(), CompanionFrame::Body::Busy);
    QVERIFY(!screen->refreshButton()->isEnabled());
    QVERIFY(!add->isVisible());
    // Waits until the devbox really holds the request, so the load is under way before the fault
    // is lifted.
    QTRY_VERIFY(m_devbox.output().contains("stalling GET /api/assistant/dashboard"));
    m_devbox.clearFault(agendarequests::kDashboard);
    QVERIFY(nextLoad(screen.get()));
    // The tab the user was on is still theirs.
    QCOMPARE(screen->tabs()->currentIndex(), int(AssistantScreen::Tasks));
    QVERIFY(add->isVisible());
    QVERIFY(screen->refreshButton()->isEnabled());
}

void TestAssistantScreen::todaysEventsCannotBeDeleted()
{
    auto screen = openScreen();
    QVERIFY(screen);
    // value(1) yields nullptr instead of reading out of range if Today has fewer than two items.
    auto *compact = qobject_cast<CompactEventCard *>(screen->page(AssistantScreen::Today)->items().value(1));
    QVERIFY(compact);
    // Compact cards take no focus, and the click below is expected to open no dialog.
    QCOMPARE(compact->focusPolicy(), Qt::NoFocus);
    clickCard(compact);
    // The same event on the Events tab asks; by then the first click would have asked too.
    screen->tabs()->setCurrentIndex(AssistantScreen::Events);
    auto *card = cardNamed<EventCard>(screen->page(AssistantScreen::Events), QStringLiteral("Team stand-up"));
    clickCard(card);
    ConfirmDialog *dialog = openConfirmation(screen.get());
    QVERIFY(dialog);
    // Exactly one dialog, from the Events card: had the compact card's click asked too, there
    // would be two.
    QCOMPARE(screen->findChildren<ConfirmDialog *>().size(), 1);
    // Reads the dialog's accessible name, falling back to the window title when it is empty.
    QCOMPARE(dialog->accessibleName().isEmpty() ? dialog->windowTitle() : dialog->accessibleName(),
             QStringLiteral("Delete event?"));
    QVERIFY(dialog->findChild<QLabel *>(QString(), Qt::FindChildrenRecursively));
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("\"Team stand-up\" will be removed.")), qPrintable(texts.join(u'|')));
    grab(dialog, QStringLiteral("confirm"));
    // Cancel closes the dialog and keeps the event on the Events tab.
    buttonNamed(dialog, QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(!screen->findChild<ConfirmDialog *>());
    QVERIFY(cardNamed<EventCard>(screen->page(AssistantScreen::Events), QStringLiteral("Team stand-up")));
}

void TestAssistantScreen::aMarkShowsAtOnceAndComesBack()
{
    auto screen = openScreen();
    QVERIFY(screen);
    auto *card = cardNamed<TaskCard>(screen->page(AssistantScreen::Today), QStringLiteral("Buy groceries"));
    QVERIFY(card);
    // The task's own record path; stalling it holds the PUT open, so the optimistic mark can be
    // checked before any answer.
    const QString path = *agendarequests::recordPath(Kind::Task, card->id());
    QVERIFY(m_devbox.setFault(path, {{"mode", "stall"}}));
    QTest::mouseClick(card->check(), Qt::LeftButton);
    // Before any answer: ticked and struck out here and on the Tasks tab, where it keeps its place under
    // the pointer until the next load regroups the tab.
    auto *onTasksTab = cardNamed<TaskCard>(screen->page(AssistantScreen::Tasks), QStringLiteral("Buy groceries"));
    // Taken after the click but before any answer, to prove the mark does not reorder the tab.
    const QStringList tasksBefore = itemTexts(screen->page(AssistantScreen::Tasks));
    for (TaskCard *shown : {card, onTasksTab}) {
        QVERIFY(shown->check()->isChecked());
        QVERIFY(shown->findChild<QLabel *>(QStringLiteral("headline"))->font().strikeOut());
    }
    QCOMPARE(itemTexts(screen->page(AssistantScreen::Tasks)), tasksBefore);
    QVERIFY(screen->findChildren<ConfirmDialog *>().isEmpty());
    QTRY_VERIFY(m_devbox.output().contains("stalling PUT " + path.toUtf8()));

    // Once the fault is a 500 the update fails: the snack appears and both cards lose the tick and
    // the strike-out.
    QVERIFY(m_devbox.setFault(path, status(500)));
    QTRY_COMPARE_WITH_TIMEOUT(snacks(screen.get()), QStringList({"Could not update the task."}), 15000);
    for (TaskCard *shown : {card, onTasksTab}) {
        QVERIFY(!shown->check()->isChecked());
        QVERIFY(!shown->findChild<QLabel *>(QStringLiteral("headline"))->font().strikeOut());
    }

    // Accepted this time: a reload then shows it among the completed ones.
    m_devbox.clearFault(path);
    QTest::mouseClick(card->check(), Qt::LeftButton);
    // Counted before the PUT lands, so the wait below sees exactly one more request on the path.
    const qsizetype answers = m_devbox.requestsFor(path).size();
    QTRY_COMPARE(m_devbox.requestsFor(path).size(), answers + 1);
    // Only a reload regroups Tasks, moving the task below COMPLETED.
    screen->refreshButton()->click();
    QVERIFY(nextLoad(screen.get()));
    const QStringList tasks = itemTexts(screen->page(AssistantScreen::Tasks));
    QVERIFY2(tasks.indexOf(QStringLiteral("Buy groceries")) > tasks.indexOf(QStringLiteral("COMPLETED")),
             qPrintable(tasks.join(u'|')));
    // Put back as it was for the tests after this one.
    screen->store()->toggleTask(
        *agenda::idOf(
            *std::find_if(screen->store()->state().lists.tasks.cbegin(), screen->store()->state().lists.tasks.cend(),
                          [](const agenda::Record &task) { return agenda::text(task, u"title") == u"Buy groceries"; })),
        false);
    // The restore is one more request on the same path; waiting for it keeps later tests from
    // seeing the task done.
    QTRY_COMPARE(m_devbox.requestsFor(path).size(), answers + 2);
}

void TestAssistantScreen::aDeletionShowsAtOnceAndComesBack()
{
    auto screen = openScreen();
    QVERIFY(screen);
    // Both tabs' items are taken before the delete, to compare whole after the rollback.
    screen->tabs()->setCurrentIndex(AssistantScreen::Tasks);
    AgendaPage *tasks = screen->page(AssistantScreen::Tasks);
    const QStringList before = itemTexts(tasks);
    const QStringList todayBefore = itemTexts(screen->page(AssistantScreen::Today));
    auto *card = cardNamed<TaskCard>(tasks, QStringLiteral("Pay the electricity bill"));
    const QString path = *agendarequests::recordPath(Kind::Task, card->id());
    // Stalling the DELETE keeps the answer back while the optimistic removal is checked on Tasks
    // and Today.
    QVERIFY(m_devbox.setFault(path, {{"mode", "stall"}}));
    clickCard(card);
    ConfirmDialog *dialog = openConfirmation(screen.get());
    QVERIFY(dialog);
    buttonNamed(dialog, QStringLiteral("Delete"))->click();
    // Gone from the Tasks tab and from Today before the appliance answered.
    QTRY_VERIFY(!itemTexts(tasks).contains(QStringLiteral("Pay the electricity bill")));
    QVERIFY(!itemTexts(screen->page(AssistantScreen::Today)).contains(QStringLiteral("Pay the electricity bill")));
    QTRY_VERIFY(m_devbox.output().contains("stalling DELETE " + path.toUtf8()));

    // A 404 on the held DELETE fails it: the task returns to its old place on both tabs.
    QVERIFY(m_devbox.setFault(path, status(404)));
    QTRY_COMPARE_WITH_TIMEOUT(snacks(screen.get()), QStringList({"Could not delete the task."}), 15000);
    // Back where they were.
    QCOMPARE(itemTexts(tasks), before);
    QCOMPARE(itemTexts(screen->page(AssistantScreen::Today)), todayBefore);
}

void TestAssistantScreen::addingThroughTheSheetKeepsTheTab()
{
    auto screen = openScreen();
    QVERIFY(screen);
    screen->tabs()->setCurrentIndex(AssistantScreen::Reminders);
    screen->addButton()->click();
    CreateSheet *sheet = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (sheet = screen->findChild<CreateSheet *>()) && sheet->isVisible(); }, 5000));
    // The reminder sheet has a single input, read here by type.
    QLineEdit *input = sheet->findChild<QLineEdit *>();
    QCOMPARE(input->accessibleName(), QStringLiteral("Remind me to…"));
    grab(screen.get(), QStringLiteral("sheet"));
    QPushButton *add = buttonNamed(sheet, QStringLiteral("Add"));
    QVERIFY(add);
    // Requests on the reminders path so far, so only this test's are read below.
    const qsizetype posts = m_devbox.requestsFor(agendarequests::kReminders).size();

    // Blanks only: the sheet stays and nothing is sent.
    QTest::keyClicks(input, QStringLiteral("   "));
    // Blanks only: nothing is posted and the sheet stays open.
    add->click();
    QVERIFY(sheet->isVisible());
    // The new text follows the three blanks typed before, yet the posted title is "Feed the cat",
    // so blanks at both ends are trimmed.
    QTest::keyClicks(input, QStringLiteral("Feed the cat  "));
    add->click();
    QVERIFY(nextLoad(screen.get()));
    const QList<QJsonObject> sent = m_devbox.requestsFor(agendarequests::kReminders).mid(posts);
    QCOMPARE(sent.size(), 2); // the POST, then the reload's GET
    QCOMPARE(sent[0][QStringLiteral("method")].toString(), QStringLiteral("POST"));
    // remind_at is 15:20 on kToday, an hour past the clock's 14:20, with no repeat and push on.
    QCOMPARE(
        sent[0][QStringLiteral("body")].toString(),
        QStringLiteral(R"({"title":"Feed the cat","remind_at":"2025-03-05T15:20","repeat":"","push_enabled":true})"));
    QCOMPARE(screen->tabs()->currentIndex(), int(AssistantScreen::Reminders));
    auto *added = cardNamed<ReminderCard>(screen->page(AssistantScreen::Reminders), QStringLiteral("Feed the cat"));
    QVERIFY(added);
    // The reload keeps Reminders current and shows the new card as "Today 3:20 PM".
    QCOMPARE(added->row()->detail(), QStringLiteral("Today 3:20 PM"));
    // Put back as it was for the tests after this one.
    screen->store()->remove(Kind::Reminder, added->id());
}

// Walks each tab's accessibility tree, gathering every visible node's name and description; a
// button, check box or tab with no name fails the test by its class name.
void TestAssistantScreen::everyTextIsReadable()
{
    auto screen = openScreen();
    QVERIFY(screen);
    for (int tab = AssistantScreen::Today; tab <= AssistantScreen::Reminders; ++tab) {
        screen->tabs()->setCurrentIndex(tab);
        QStringList spoken;
        QStringList unnamed;
        walkAccessible(screen.get(), [&](QAccessibleInterface *node) {
            // Invisible nodes are skipped so that texts on hidden pages cannot count as read for
            // the current tab.
            if (node->state().invisible)
                return;
            spoken << node->text(QAccessible::Name) << node->text(QAccessible::Description);
            const QAccessible::Role role = node->role();
            const bool interactive = role == QAccessible::Button || role == QAccessible::PushButton
                || role == QAccessible::CheckBox || role == QAccessible::PageTab;
            if (interactive && node->text(QAccessible::Name).isEmpty())
                unnamed << node->object()->metaObject()->className();
        });
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u',')));
        // Every label and card text the tab shows is read.
        AgendaPage *page = screen->page(AssistantScreen::Tab(tab));
        for (AgendaRow *row : page->findChildren<AgendaRow *>()) {
            if (!row->isVisibleTo(page))
                continue;
            QVERIFY2(spoken.contains(row->headline()), qPrintable(row->headline()));
            // A detail may be read inside a longer text, so a containing text is enough.
            if (!row->detail().isEmpty())
                QVERIFY2(std::any_of(spoken.cbegin(), spoken.cend(),
                                     [&](const QString &text) { return text.contains(row->detail()); }),
                         qPrintable(row->detail()));
        }
        for (QLabel *heading : page->findChildren<QLabel *>(QStringLiteral("section"))) {
            if (heading->isVisibleTo(page))
                QVERIFY2(spoken.contains(heading->text()), qPrintable(heading->text()));
        }
        for (const char *control : {"Back", "Refresh"})
            QVERIFY(spoken.contains(QString::fromLatin1(control)));
        // Today has no create sheet; the other tabs must read their sheet's heading somewhere.
        if (tab != AssistantScreen::Today)
            QVERIFY(spoken.contains(AssistantScreen::sheetFor(AssistantScreen::Tab(tab)).heading));
    }
}

// Escape pressed on the focused widget inside the screen pops the screen, leaving the base widget
// on top.
void TestAssistantScreen::escapeGoesBack()
{
    Navigator navigator;
    navigator.resize(720, 800);
    auto *base = new QWidget;
    navigator.push(base);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    auto *screen =
        new AssistantScreen(OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), m_devbox.port()));
    // The spy is made before push so the first load's end is not missed.
    QSignalSpy ended(screen->store(), &AgendaStore::loadEnded);
    navigator.push(screen);
    QVERIFY(ended.wait(15000));
    QTRY_COMPARE(navigator.top(), screen);
    // Activating the window lets focus settle inside the screen; the Escape goes to whichever
    // widget holds it.
    navigator.activateWindow();
    QTRY_VERIFY(screen->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(navigator.top(), base);
}

QTEST_MAIN(TestAssistantScreen)
#include "test_assistant_screen.moc"
