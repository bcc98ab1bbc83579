/*
 * Drives the bottom-sheet create form through widget-level tests. Each test builds a Fixture,
 * which installs a fixed clock app-wide, shows a plain screen widget and starts CreateSheet::ask
 * over it, storing the coroutine's result in a shared Answer. Controls are then found by
 * accessible name among the panel's visible descendants, typed into or clicked with QTest, and the
 * answer is read once the sheet responds. An empty outer optional means no answer yet, and an
 * empty inner optional means the sheet was dismissed. Several cases also save screenshots into the
 * grab directory made in initTestCase.
 */
#include "Theme.h"
#include "screens/assistant/CreateSheet.h"
#include "services/ManualClock.h"
#include "ui/BottomSheet.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <memory>

namespace {

using Answer = std::shared_ptr<std::optional<std::optional<SheetResult>>>;

// Awaits the sheet and stores its result in the shared holder; because Answer is a shared_ptr the
// holder stays alive however late the coroutine resumes. Callers ignore the returned task and poll
// the outer optional instead.
QCoro::Task<> keep(QCoro::Task<std::optional<SheetResult>> asked, Answer out)
{
    *out = co_await asked;
}

// One text input plus Time and Repeat controls; requestNamed maps each data row's form name to one
// of these three requests.
SheetRequest reminderForm()
{
    // Designated initializers: any SheetRequest field not named here keeps its default, so this
    // form has no priority control.
    return {.heading = QStringLiteral("New reminder"),
            .hints = {QStringLiteral("Remind me to…")},
            .pickTime = true,
            .repeats = true};
}

SheetRequest taskForm()
{
    return {.heading = QStringLiteral("New task"),
            .hints = {QStringLiteral("Title"), QStringLiteral("Notes (optional)")},
            .priorities = true};
}

SheetRequest eventForm()
{
    return {.heading = QStringLiteral("New event"),
            .hints = {QStringLiteral("Title"), QStringLiteral("Location (optional)")},
            .pickTime = true};
}

// Any name other than "reminder" or "task" falls through to the event form.
SheetRequest requestNamed(const QString &name)
{
    if (name == u"reminder")
        return reminderForm();
    return name == u"task" ? taskForm() : eventForm();
}

// 2025-03-05 14:20 in Berlin.
const QTimeZone kZone("Europe/Berlin");
// Every fixture's clock starts from this instant's epoch milliseconds in the same zone. The date
// picker's limits and selection, and the time picker's starting value of 14:20, are all derived
// from it.
const QDateTime kNow(QDate(2025, 3, 5), QTime(14, 20), kZone);

// Returns the first descendant of type T with a matching accessible name that would be visible if
// root were shown, or nullptr if none matches. Hidden widgets, such as the form's Date button
// while the calendar page is open, are skipped, so a lookup always reaches the page currently
// shown.
template <typename T> T *named(QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->accessibleName() == name && widget->isVisibleTo(root))
            return widget;
    }
    return nullptr;
}

// Screenshots go into the directory named by the build's grab-directory macro; initTestCase
// creates it.
QString grabPath(const QString &name)
{
    return QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(name);
}

// Owns one open sheet over its own screen. The destructor body runs before the members are
// destroyed, so the clock is uninstalled while it still exists.
struct Fixture {
    // Installed app-wide in the constructor; the sheet takes "now" from it, not from the system
    // clock.
    ManualClock clock{kNow.toMSecsSinceEpoch(), kZone};
    QWidget screen;
    // Stays empty until keep stores the sheet's result.
    Answer answer = std::make_shared<std::optional<std::optional<SheetResult>>>();

    explicit Fixture(const SheetRequest &request)
    {
        // Must come before ask, so the pickers take their defaults from the fixed time.
        appclock::install(&clock);
        // At this size a press at (240, 20) lands above the panel, which dismissedAnswersNone uses
        // as its "press outside" point.
        screen.resize(480, 760);
        // A screen in a colour of its own, for the scrim to show over in the pictures.
        QPalette backdrop = screen.palette();
        backdrop.setColor(QPalette::Window, QColor(0x33, 0x41, 0x55));
        screen.setPalette(backdrop);
        screen.setAutoFillBackground(true);
        // The screen is shown before the sheet is asked for, so the sheet opens over a visible
        // parent and active() can wait for activation.
        screen.show();
        // Not awaited: the sheet opens at once, and answer stays empty until it is submitted or
        // dismissed.
        keep(CreateSheet::ask(&screen, request), answer);
    }
    ~Fixture() { appclock::install(nullptr); }

    // Returns nullptr once the sheet has deleted itself, which dismissedAnswersNone waits for.
    BottomSheet *sheet() const { return screen.findChild<BottomSheet *>(); }
    QWidget *panel() const { return sheet()->panel(); }
    // Lookups are limited to the panel, so widgets on the screen or the scrim are never matched.
    template <typename T = QWidget> T *control(const QString &name) const { return named<T>(panel(), name); }
    QPushButton *button(const QString &name) const { return control<QPushButton>(name); }
    QLineEdit *input(const QString &name) const { return control<QLineEdit>(name); }
    QCalendarWidget *calendar() const { return control<QCalendarWidget>(QStringLiteral("Pick a date")); }
    QTimeEdit *timeEdit() const { return control<QTimeEdit>(QStringLiteral("Pick a time")); }
    // Nothing shows as a window of its own beside the screen (a drop-down's list is made, hidden, ahead).
    bool noNewWindow() const
    {
        // topLevelWidgets also lists hidden windows, so only visible ones other than the screen
        // fail the check.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w != &screen && w->isVisible())
                return false;
        }
        return true;
    }

    // Keyboard focus is only given inside an active window, so the focus and Tab checks need this
    // to succeed first.
    bool active()
    {
        screen.activateWindow();
        return QTest::qWaitForWindowActive(&screen);
    }

    // Lets the sheet take its new height after a page changed, then grabs the screen.
    void grab(const QString &file)
    {
        QCoreApplication::processEvents();
        screen.grab().save(grabPath(file));
    }
};

} // namespace

// Each private slot is a Qt Test case; every _data slot supplies the rows that its namesake reads
// through QFETCH.
class TestCreateSheet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formShowsItsControls_data();
    void formShowsItsControls();
    void addNeedsTheFirstInput();
    void answerHoldsTrimmedTextsAndChoices_data();
    void answerHoldsTrimmedTextsAndChoices();
    void datePicker_data();
    void datePicker();
    void timePicker();
    void dismissedAnswersNone_data();
    void dismissedAnswersNone();
    void screenGoneWhileOpen();
};

void TestCreateSheet::initTestCase()
{
    // The theme is applied app-wide, so the Add button's fill can be compared against
    // theme::kAccent.
    theme::apply(*qApp);
    // As at start-up: the default locale is en_US, while the user's (this test's environment) is en_GB.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Fails early if the environment's locale is not en_GB, because timePicker depends on the
    // system and default locales giving different short time formats.
    QCOMPARE(QLocale::system().name(), QStringLiteral("en_GB"));
    QDir().mkpath(QStringLiteral(ORVANE_GRAB_DIR));
}

void TestCreateSheet::formShowsItsControls_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("controls"); // top to bottom, left to right
    QTest::newRow("reminder") << QStringLiteral("reminder")
                              << QStringList{"Remind me to…", "Date", "Time", "Repeat", "Add"};
    QTest::newRow("task") << QStringLiteral("task")
                          << QStringList{"Title", "Notes (optional)", "Date", "Priority", "Add"};
    QTest::newRow("event") << QStringLiteral("event")
                           << QStringList{"Title", "Location (optional)", "Date", "Time", "Add"};
}

// Checks the form's heading, its controls in reading order and in Tab order, empty inputs with
// placeholders, initial focus, the default combo choices, and the Add button's colour.
void TestCreateSheet::formShowsItsControls()
{
    QFETCH(QString, form);
    QFETCH(QStringList, controls);
    const SheetRequest request = requestNamed(form);
    Fixture f(request);
    QVERIFY(f.active());
    QVERIFY(f.sheet() && f.sheet()->isOpen());
    QVERIFY(f.noNewWindow());

    QLabel *heading = f.panel()->findChild<QLabel *>(QStringLiteral("sheetHeading"));
    QVERIFY(heading);
    QCOMPARE(heading->text(), request.heading);
    QCOMPARE(f.panel()->accessibleName(), request.heading);

    QList<QWidget *> shown;
    // Only line edits, push buttons and combo boxes are collected, so labels and containers stay
    // out of the compared list.
    for (QWidget *w : f.panel()->findChildren<QWidget *>()) {
        if (w->isVisibleTo(f.panel())
            && (qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w) || qobject_cast<QComboBox *>(w)))
            shown << w;
    }
    // Positions are mapped into panel coordinates and sorted by top edge first, then left edge, so
    // controls sharing a row compare from left to right.
    std::sort(shown.begin(), shown.end(), [&f](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapTo(f.panel(), QPoint(0, 0));
        const QPoint pb = b->mapTo(f.panel(), QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList names;
    for (QWidget *w : shown)
        names << w->accessibleName();
    QCOMPARE(names, controls);

    // Hints are the inputs' grey placeholders; inputs start empty, the first has the keyboard.
    for (const QString &hint : request.hints) {
        QCOMPARE(f.input(hint)->placeholderText(), hint);
        QVERIFY(f.input(hint)->text().isEmpty());
    }
    // The first hint's input must hold the keyboard focus as soon as the sheet opens.
    QCOMPARE(QApplication::focusWidget(), f.input(request.hints.first()));
    // Tab reaches every control in that order and comes back round to the first input.
    QStringList tabbed{QApplication::focusWidget()->accessibleName()};
    // Starting from the first input, n presses visit the other n−1 controls and wrap round: the
    // reminder's 5 controls give 6 names, the last being "Remind me to…" again.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        tabbed << QApplication::focusWidget()->accessibleName();
    }
    QCOMPARE(tabbed, controls + QStringList{controls.first()});
    QCOMPARE(f.button(QStringLiteral("Date"))->text(), QStringLiteral("Date"));
    QVERIFY(!f.button(QStringLiteral("Date"))->icon().isNull());
    if (request.pickTime) {
        QCOMPARE(f.button(QStringLiteral("Time"))->text(), QStringLiteral("Time"));
        QVERIFY(!f.button(QStringLiteral("Time"))->icon().isNull());
    }
    if (request.priorities)
        QCOMPARE(f.control<QComboBox>(QStringLiteral("Priority"))->currentText(), QStringLiteral("Normal"));
    if (request.repeats)
        QCOMPARE(f.control<QComboBox>(QStringLiteral("Repeat"))->currentText(), QStringLiteral("Once"));

    // "Add" is filled with the accent, its text black.
    QPushButton *add = f.button(QStringLiteral("Add"));
    const QImage shot = add->grab().toImage();
    // grab() returns an image at physical size, so the y offset of 4 is scaled by the device pixel
    // ratio. The pixel is sampled at the horizontal centre, near the top edge, away from the
    // centred label text.
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 4 * int(shot.devicePixelRatio()))).rgb(), theme::kAccent.rgb());
    // One picture per form, for example create-sheet-task.png.
    f.grab(QStringLiteral("create-sheet-%1.png").arg(form));
}

void TestCreateSheet::addNeedsTheFirstInput()
{
    Fixture f(taskForm());
    QLineEdit *title = f.input(QStringLiteral("Title"));
    QLineEdit *notes = f.input(QStringLiteral("Notes (optional)"));
    // Notes are filled but the title holds only spaces and a tab. That counts as empty, so neither
    // the Add click nor Return in the title produces an answer.
    QTest::keyClicks(notes, QStringLiteral("shelf by the door"));
    QTest::keyClicks(title, QStringLiteral("  \t "));
    QTest::mouseClick(f.button(QStringLiteral("Add")), Qt::LeftButton);
    QTest::keyClick(title, Qt::Key_Return);
    QVERIFY(f.sheet()->isOpen());
    QVERIFY(!f.answer->has_value());

    // Something in the first input: the same press answers.
    QTest::keyClicks(title, QStringLiteral("Fix"));
    QTest::mouseClick(f.button(QStringLiteral("Add")), Qt::LeftButton);
    // QTRY is used because the answer arrives only when the coroutine resumes in the event loop.
    QTRY_VERIFY(f.answer->has_value());
    QVERIFY(f.answer->value().has_value());
    // Values come back in the order of the hints: the title first, then the notes.
    QCOMPARE(f.answer->value()->values, (QStringList{"Fix", "shelf by the door"}));
}

void TestCreateSheet::answerHoldsTrimmedTextsAndChoices_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("choice"); // the drop-down entry picked, if any
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<QString>("repeat");

    // Expected priority and repeat are lower-case keys rather than the labels shown. An untouched
    // Priority that shows "Normal" answers "normal", forms without a Priority control still answer
    // "normal", and forms without Repeat answer an empty string.
    QTest::newRow("task, untouched choices")
        << QStringLiteral("task") << QStringList{" Call the bank ", ""} << QString() << false
        << QStringList{"Call the bank", ""} << QStringLiteral("normal") << QString();
    QTest::newRow("task, urgent, by Enter")
        << QStringLiteral("task") << QStringList{"Taxes", "  forms in the drawer\t"} << QStringLiteral("Urgent") << true
        << QStringList{"Taxes", "forms in the drawer"} << QStringLiteral("urgent") << QString();
    QTest::newRow("task, low") << QStringLiteral("task") << QStringList{"Plants", ""} << QStringLiteral("Low") << false
                               << QStringList{"Plants", ""} << QStringLiteral("low") << QString();
    QTest::newRow("reminder, weekly") << QStringLiteral("reminder") << QStringList{"  water plants"}
                                      << QStringLiteral("Weekly") << false << QStringList{"water plants"}
                                      << QStringLiteral("normal") << QStringLiteral("weekly");
    QTest::newRow("reminder, monthly, by Enter")
        << QStringLiteral("reminder") << QStringList{"rent"} << QStringLiteral("Monthly") << true << QStringList{"rent"}
        << QStringLiteral("normal") << QStringLiteral("monthly");
    QTest::newRow("event") << QStringLiteral("event") << QStringList{"Dentist", " Main St 4 "} << QString() << true
                           << QStringList{"Dentist", "Main St 4"} << QStringLiteral("normal") << QString();
}

void TestCreateSheet::answerHoldsTrimmedTextsAndChoices()
{
    QFETCH(QString, form);
    QFETCH(QStringList, typed);
    QFETCH(QString, choice);
    QFETCH(bool, byEnter);
    QFETCH(QStringList, values);
    QFETCH(QString, priority);
    QFETCH(QString, repeat);
    const SheetRequest request = requestNamed(form);
    Fixture f(request);
    // typed[i] goes into the input named by hints[i], so each row's typed list matches its form's
    // hints in length.
    for (qsizetype i = 0; i < typed.size(); ++i)
        QTest::keyClicks(f.input(request.hints[i]), typed[i]);
    if (!choice.isEmpty()) {
        // Each form offers at most one combo: task rows pick from Priority and reminder rows from
        // Repeat, while event rows pick nothing.
        auto *combo = f.control<QComboBox>(request.priorities ? QStringLiteral("Priority") : QStringLiteral("Repeat"));
        // The entry is set directly rather than through the popup, so no extra window opens.
        combo->setCurrentIndex(combo->findText(choice));
        QCOMPARE(combo->currentText(), choice);
    }
    // Return in the last input submits the same way the Add button does.
    if (byEnter)
        QTest::keyClick(f.input(request.hints.last()), Qt::Key_Return);
    else
        QTest::mouseClick(f.button(QStringLiteral("Add")), Qt::LeftButton);

    QTRY_VERIFY(f.answer->has_value());
    QVERIFY(f.answer->value().has_value());
    const SheetResult result = *f.answer->value();
    QCOMPARE(result.values, values);
    QCOMPARE(result.priority, priority);
    QCOMPARE(result.repeat, repeat);
    // Date and time stay empty because no picker was opened, even on forms whose request sets
    // pickTime.
    QVERIFY(!result.date); // nothing picked
    QVERIFY(!result.time);
    // After answering, the sheet is either already deleted or hidden.
    QVERIFY(!f.sheet() || !f.sheet()->isVisible());
}

// Labels are month/day with no zero padding and no year. The last row picks the minimum date the
// calendar allows.
void TestCreateSheet::datePicker_data()
{
    QTest::addColumn<QDate>("picked");
    QTest::addColumn<QString>("label");
    QTest::newRow("two days on") << QDate(2025, 3, 7) << QStringLiteral("3/7");
    QTest::newRow("two-digit month and day") << QDate(2025, 12, 25) << QStringLiteral("12/25");
    QTest::newRow("next year") << QDate(2026, 1, 1) << QStringLiteral("1/1");
    QTest::newRow("yesterday, the earliest") << QDate(2025, 3, 4) << QStringLiteral("3/4");
}

void TestCreateSheet::datePicker()
{
    QFETCH(QDate, picked);
    QFETCH(QString, label);
    Fixture f(reminderForm());
    QPushButton *date = f.button(QStringLiteral("Date"));

    QTest::mouseClick(date, Qt::LeftButton);
    QCalendarWidget *calendar = f.calendar();
    QVERIFY(calendar);
    QVERIFY(f.noNewWindow()); // a page of the sheet, never a window
    // The calendar takes the Date button's place inside the panel, so the button is hidden while
    // the calendar is shown.
    QVERIFY(!date->isVisibleTo(f.panel()));
    // Yesterday to 1,095 days ahead, today selected.
    QCOMPARE(calendar->minimumDate(), QDate(2025, 3, 4));
    // The upper limit is the fixed day plus 1,095 days; the lower limit is the day before it.
    QCOMPARE(calendar->maximumDate(), QDate(2025, 3, 5).addDays(1095));
    QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 5));
    for (const char *name : {"Cancel", "OK", "Previous month", "Next month"})
        QVERIFY2(f.control(QString::fromLatin1(name)), name);
    // Only one row saves pictures, so reruns of the other rows do not overwrite them.
    if (QTest::currentDataTag() == QByteArray("two days on"))
        f.grab(QStringLiteral("create-sheet-date-picker.png"));

    calendar->setSelectedDate(picked);
    QTest::mouseClick(f.button(QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(!calendar->isVisibleTo(f.panel()));
    QCOMPARE(date->text(), label);
    // The picked date is also exposed as the button's accessible description, in the same text as
    // its label.
    QCOMPARE(date->accessibleDescription(), label);
    if (QTest::currentDataTag() == QByteArray("two days on"))
        f.grab(QStringLiteral("create-sheet-date-picked.png"));

    // Opens again on the picked date; Cancel and Escape keep it.
    QTest::mouseClick(date, Qt::LeftButton);
    // Reopening starts on the picked date, not on today.
    QCOMPARE(calendar->selectedDate(), picked);
    calendar->setSelectedDate(QDate(2025, 6, 1));
    QTest::mouseClick(f.button(QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(date->text(), label);
    QTest::mouseClick(date, Qt::LeftButton);
    QCOMPARE(calendar->selectedDate(), picked);
    calendar->setSelectedDate(QDate(2025, 6, 1));
    // The Escape key is sent to the calendar's inner item view, the child that receives key
    // presses inside a QCalendarWidget.
    QTest::keyClick(calendar->findChild<QAbstractItemView *>(), Qt::Key_Escape);
    QVERIFY(f.sheet()->isOpen()); // Escape closed the picker alone
    QVERIFY(date->isVisibleTo(f.panel()));
    QCOMPARE(date->text(), label);

    QTest::keyClicks(f.input(QStringLiteral("Remind me to…")), QStringLiteral("pay"));
    QTest::mouseClick(f.button(QStringLiteral("Add")), Qt::LeftButton);
    QTRY_VERIFY(f.answer->has_value());
    // The reminder's Time control was never opened, so only the date is answered.
    QCOMPARE(f.answer->value()->date, std::optional<QDate>(picked));
    QVERIFY(!f.answer->value()->time);
}

void TestCreateSheet::timePicker()
{
    Fixture f(eventForm());
    QPushButton *time = f.button(QStringLiteral("Time"));
    // The user's format (en_GB: 24 hours), not the default locale's (en_US: "9:05 AM").
    const QString userTime = QLocale::system().toString(QTime(9, 5), QLocale::ShortFormat);
    QCOMPARE(userTime, QStringLiteral("09:05"));
    // If both locales formatted alike, the later text checks could not tell which locale the
    // button uses.
    QVERIFY(QLocale().toString(QTime(9, 5), QLocale::ShortFormat) != userTime);

    QTest::mouseClick(time, Qt::LeftButton);
    QTimeEdit *edit = f.timeEdit();
    QVERIFY(edit);
    QVERIFY(f.noNewWindow());
    // Opens on the fixed clock's time, to the minute.
    QCOMPARE(edit->time(), QTime(14, 20)); // now, to the minute
    QCOMPARE(edit->text(), QStringLiteral("14:20"));
    f.grab(QStringLiteral("create-sheet-time-picker.png"));

    edit->setTime(QTime(9, 5));
    QTest::mouseClick(f.button(QStringLiteral("OK")), Qt::LeftButton);
    // After OK the button shows "09:05" from the system locale, not the default locale's format.
    QCOMPARE(time->text(), userTime);

    // Opens again on the picked time; Cancel and Escape keep it.
    QTest::mouseClick(time, Qt::LeftButton);
    QCOMPARE(edit->time(), QTime(9, 5));
    edit->setTime(QTime(18, 45));
    QTest::mouseClick(f.button(QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(time->text(), userTime);
    QTest::mouseClick(time, Qt::LeftButton);
    edit->setTime(QTime(18, 45));
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(f.sheet()->isOpen());
    QCOMPARE(time->text(), userTime);
    // Enter in the picker keeps what it shows.
    QTest::mouseClick(time, Qt::LeftButton);
    edit->setTime(QTime(18, 45));
    // Unlike Escape, Return accepts the value in the edit and returns to the form without closing
    // the sheet.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(f.sheet()->isOpen());
    QCOMPARE(time->text(), QLocale::system().toString(QTime(18, 45), QLocale::ShortFormat));

    QTest::keyClicks(f.input(QStringLiteral("Title")), QStringLiteral("Dinner"));
    QTest::mouseClick(f.button(QStringLiteral("Add")), Qt::LeftButton);
    QTRY_VERIFY(f.answer->has_value());
    // The event form has no date picker opened here, so only the time is answered.
    QCOMPARE(f.answer->value()->time, std::optional<QTime>(QTime(18, 45)));
    QVERIFY(!f.answer->value()->date);
}

void TestCreateSheet::dismissedAnswersNone_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("press outside") << QStringLiteral("scrim");
    QTest::newRow("drag down") << QStringLiteral("drag");
}

void TestCreateSheet::dismissedAnswersNone()
{
    QFETCH(QString, how);
    Fixture f(taskForm());
    QTest::keyClicks(f.input(QStringLiteral("Title")), QStringLiteral("Not this one"));
    if (how == u"escape") {
        QTest::keyClick(f.input(QStringLiteral("Title")), Qt::Key_Escape);
    } else if (how == u"scrim") {
        // The point is horizontally centred on the 480-pixel screen and near its top, above the
        // panel.
        QTest::mouseClick(f.sheet(), Qt::LeftButton, {}, QPoint(240, 20));
    } else {
        // The press starts 6 pixels below the panel's top centre and is released 200 pixels lower.
        const QPoint grip(f.panel()->width() / 2, 6);
        QTest::mousePress(f.panel(), Qt::LeftButton, {}, grip);
        QTest::mouseMove(f.panel(), grip + QPoint(0, 200));
        QTest::mouseRelease(f.panel(), Qt::LeftButton, {}, grip + QPoint(0, 200));
    }
    QTRY_VERIFY(f.answer->has_value());
    // An empty inner optional means dismissed: the typed title is not returned.
    QVERIFY(!f.answer->value().has_value());
    // The sheet goes once it has answered.
    QTRY_VERIFY(!f.sheet());
}

// Builds its own heap screen and clock, because Fixture owns its screen by value and cannot delete
// it mid-test.
void TestCreateSheet::screenGoneWhileOpen()
{
    ManualClock clock(kNow.toMSecsSinceEpoch(), kZone);
    appclock::install(&clock);
    auto *screen = new QWidget;
    screen->resize(480, 760);
    screen->show();
    auto answer = std::make_shared<std::optional<std::optional<SheetResult>>>();
    keep(CreateSheet::ask(screen, taskForm()), answer);
    QVERIFY(screen->findChild<BottomSheet *>());
    QTest::keyClicks(named<QLineEdit>(screen, QStringLiteral("Title")), QStringLiteral("gone"));
    // Deleting the screen also deletes the sheet it parents, while the sheet is still open.
    delete screen;
    bool marker = false;
    // A zero-delay timer posted after the delete: once it has fired, events posted earlier have
    // been handled, so a still-empty answer shows the coroutine did not resume.
    QTimer::singleShot(0, this, [&marker] { marker = true; });
    QTRY_VERIFY(marker);
    QVERIFY(!answer->has_value()); // never woke into a screen that is gone
    // Uninstalled before the local clock goes out of scope.
    appclock::install(nullptr);
}

QTEST_MAIN(TestCreateSheet)
#include "test_create_sheet.moc"
