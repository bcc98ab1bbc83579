// The app lock's screen logic, with a stand-in for the system's prompt.
#include "AccessibleWalk.h"
#include "FakeUserVerifier.h"
#include "OrvaneZavudoApp.h"
#include "Platform.h"
#include "PolkitAuthorityProcess.h"
#include "PrivateSystemBus.h"
#include "TempPrefs.h"
#include "Theme.h"
#include "linux/PolkitUserVerifier.h"
#include "screens/LockCover.h"
#include "screens/LockGate.h"
#include "screens/SplashScreen.h"
#include "services/AppCover.h"
#include "services/PrefsService.h"
#include "ui/AlertDialog.h"
#include "ui/AppLifecycle.h"
#include "ui/Navigator.h"
#include "ui/Snack.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

using Status = platform::VerificationStatus;

namespace {

// The screen's colour: the cover never draws it.
const QColor kScreenColour{0xFF, 0x00, 0xFF};

// Counts the input that reaches a widget, after any application-wide filter.
class InputRecorder : public QObject {
public:
    int keys = 0;
    int wheels = 0;
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        keys += event->type() == QEvent::KeyPress;
        wheels += event->type() == QEvent::Wheel;
        presses += event->type() == QEvent::MouseButtonPress;
        return false;
    }
};

// Every name, value and description in the window's accessibility tree.
QStringList accessibleTexts(QWidget *window)
{
    QStringList texts;
    walkAccessible(window, [&](QAccessibleInterface *node) {
        for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
            if (const QString text = node->text(t); !text.isEmpty())
                texts << text;
        }
    });
    return texts;
}

// A button found the way a screen reader finds it: by its accessible name, in the tree.
QWidget *buttonNamed(QWidget *window, const QString &name)
{
    QWidget *found = nullptr;
    walkAccessible(window, [&](QAccessibleInterface *node) {
        if (!found && node->role() == QAccessible::Button && node->text(QAccessible::Name) == name
            && !node->state().invisible)
            found = qobject_cast<QWidget *>(node->object());
    });
    return found;
}

// Clicks a control where it shows, through the window as the pointer does (modal windows block it).
bool press(QWidget *window, const QString &name)
{
    QWidget *button = buttonNamed(window, name);
    if (!button)
        return false;
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
    return true;
}

// Pixels of exactly this colour in an image.
int countPixels(const QImage &image, const QColor &colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            count += line[x] == colour.rgb();
    }
    return count;
}

// What the display shows of the window (the X server's pixels, not a render of the widgets).
QImage onScreen(QWidget *window)
{
    return window->screen()->grabWindow(window->winId()).toImage();
}

// A window as the program builds it: the gate around the screen stack, whose one screen holds a
// text field and a note on a colour the cover never uses.
struct Fixture {
    Fixture()
    {
        window.resize(640, 480);
        auto *navigator = new Navigator;
        screen = new QWidget;
        screen->setAutoFillBackground(true);
        QPalette p = screen->palette();
        p.setColor(QPalette::Window, kScreenColour);
        screen->setPalette(p);
        field = new QLineEdit(screen);
        field->setAccessibleName(QStringLiteral("Private field"));
        field->setGeometry(40, 40, 240, 32);
        note = new QLabel(QStringLiteral("Private note"), screen);
        note->setGeometry(40, 100, 240, 32);
        navigator->push(screen);
        gate = new LockGate(navigator, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(gate);
        window.show();
    }

    // The screen's own fade-in is over (its black layer no longer lies on top).
    bool settled() const
    {
        return QTest::qWaitFor([this] { return !gate->navigator()->transitionRunning(); });
    }

    QWidget *unlockButton() const { return gate->cover()->unlockButton(); }
    QPoint fieldCentre() const { return field->mapTo(&window, field->rect().center()); }

    QWidget window;
    LockGate *gate;
    QPointer<QWidget> screen;
    QLineEdit *field;
    QLabel *note;
};

void sendKeys(QObject *receiver, const QString &text)
{
    for (const QChar c : text) {
        const int key = Qt::Key_A + (c.toLower().unicode() - 'a');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(receiver, &press);
        QApplication::sendEvent(receiver, &release);
    }
}

// One kind of input, sent to the window (it finds the target, as for a real device) or straight to
// the covered field (as if it had slipped past the cover).
void sendInput(const Fixture &f, const QString &route, const QString &kind)
{
    const bool direct = route == u"direct";
    QObject *receiver = direct ? static_cast<QObject *>(f.field) : f.window.windowHandle();
    const QPoint pos = direct ? f.field->rect().center() : f.fieldCentre();
    const QPoint global = f.field->mapToGlobal(f.field->rect().center());
    if (kind == u"keys") {
        sendKeys(receiver, QStringLiteral("ab"));
    } else if (kind == u"wheel") {
        QWheelEvent wheel(pos, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(receiver, &wheel);
    } else {
        QMouseEvent down(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &down);
        QApplication::sendEvent(receiver, &up);
    }
}

void pauseAndResume()
{
    emit AppLifecycle::instance().paused();
    emit AppLifecycle::instance().resumed();
}

} // namespace

class TestLockGate : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void flow_data();
    void flow();
    void splashStartsOnceUnlocked();
    void coverLooks();
    void inputNeverReachesCoveredScreens_data();
    void inputNeverReachesCoveredScreens();
    void coveredScreensLiveOnUnseen();
    void screensWindowsWaitForTheUnlock();
    void messagesWaitForTheUnlock();
    void againstAPolkitAuthority();

private:
    std::unique_ptr<TempPrefs> m_prefs;
};

void TestLockGate::init()
{
    m_prefs = std::make_unique<TempPrefs>();
    platform::resetRegistrations();
    LockGate::unlocked().set(true);
}

void TestLockGate::cleanup()
{
    m_prefs.reset();
}

void TestLockGate::flow_data()
{
    QTest::addColumn<bool>("appLock");
    QTest::addColumn<bool>("withVerifier");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("covered");
    QTest::addColumn<int>("prompts"); // opened in all
    QTest::addColumn<int>("open"); // still waiting for the user
    QTest::addColumn<QList<bool>>("flagChanges");

    const QList<bool> locked{false};
    const QList<bool> unlockedAgain{false, true};
    QTest::newRow("switch off: never locked") << false << true << QStringList{} << false << 0 << 0 << QList<bool>{};
    QTest::newRow("switch off: a return from the background does not lock")
        << false << true << QStringList{"pause", "resume"} << false << 0 << 0 << QList<bool>{};
    QTest::newRow("switch on: covered at start, the prompt opens by itself")
        << true << true << QStringList{} << true << 1 << 1 << locked;
    QTest::newRow("cancel keeps the cover") << true << true << QStringList{"cancel"} << true << 1 << 0 << locked;
    QTest::newRow("an error keeps the cover") << true << true << QStringList{"error"} << true << 1 << 0 << locked;
    QTest::newRow("success removes the cover")
        << true << true << QStringList{"succeed"} << false << 1 << 0 << unlockedAgain;
    QTest::newRow("Unlock asks again after a cancel")
        << true << true << QStringList{"cancel", "Unlock"} << true << 2 << 1 << locked;
    QTest::newRow("Unlock while a prompt is open opens no other")
        << true << true << QStringList{"Unlock", "Unlock", "Unlock"} << true << 1 << 1 << locked;
    QTest::newRow("success on the second try")
        << true << true << QStringList{"error", "Unlock", "succeed"} << false << 2 << 0 << unlockedAgain;
    QTest::newRow("pause then resume locks again") << true << true << QStringList{"succeed", "pause", "resume"} << true
                                                   << 2 << 1 << QList<bool>{false, true, false};
    QTest::newRow("a resume without a pause does not lock")
        << true << true << QStringList{"succeed", "resume"} << false << 1 << 0 << unlockedAgain;
    QTest::newRow("a pause while covered opens no second prompt")
        << true << true << QStringList{"pause", "resume"} << true << 1 << 1 << locked;
    QTest::newRow("a return after a cancel leaves the cover as it is")
        << true << true << QStringList{"cancel", "pause", "resume"} << true << 1 << 0 << locked;
    QTest::newRow("switched off since: a return does not lock")
        << true << true << QStringList{"succeed", "switch off", "pause", "resume"} << false << 1 << 0 << unlockedAgain;
    QTest::newRow("no verifier: stays covered") << true << false << QStringList{} << true << 0 << 0 << locked;
    QTest::newRow("no verifier: Unlock changes nothing")
        << true << false << QStringList{"Unlock"} << true << 0 << 0 << locked;
}

void TestLockGate::flow()
{
    QFETCH(bool, appLock);
    QFETCH(bool, withVerifier);
    QFETCH(QStringList, steps);
    QFETCH(bool, covered);
    QFETCH(int, prompts);
    QFETCH(int, open);
    QFETCH(QList<bool>, flagChanges);

    PrefsService::saveAppLock(appLock);
    FakeUserVerifier *verifier = withVerifier ? FakeUserVerifier::install() : nullptr;
    QSignalSpy flag(&LockGate::unlocked(), &ObservableFlag::changed);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    for (const QString &step : std::as_const(steps)) {
        if (step == u"cancel" || step == u"error" || step == u"succeed") {
            QVERIFY(verifier && verifier->open > 0);
            verifier->answer(step == u"cancel"      ? Status::NotVerified
                                 : step == u"error" ? Status::Error
                                                    : Status::Verified);
            QTRY_VERIFY(!f.gate->isVerifying());
        } else if (step == u"Unlock") {
            QVERIFY(press(&f.window, step));
        } else if (step == u"pause") {
            emit AppLifecycle::instance().paused();
        } else if (step == u"resume") {
            emit AppLifecycle::instance().resumed();
        } else if (step == u"switch off") {
            PrefsService::saveAppLock(false);
        }
    }

    QCOMPARE(f.gate->isLocked(), covered);
    QCOMPARE(f.gate->cover()->isVisible(), covered);
    QCOMPARE(f.gate->navigator()->isVisible(), !covered);
    QCOMPARE(LockGate::unlocked().value(), !covered);
    QList<bool> changes;
    for (const QList<QVariant> &change : std::as_const(flag))
        changes << change.at(0).toBool();
    QCOMPARE(changes, flagChanges);
    if (verifier) {
        QCOMPARE(verifier->reasons.size(), prompts);
        QVERIFY(std::all_of(verifier->reasons.cbegin(), verifier->reasons.cend(),
                            [](auto reason) { return reason == platform::VerificationReason::Unlock; }));
        QCOMPARE(verifier->open, open);
        QCOMPARE(f.gate->isVerifying(), open > 0);
    }
    // The cover is there for the keyboard too; the button stays usable whatever the prompt does.
    if (covered) {
        QCOMPARE(f.window.focusWidget(), f.unlockButton());
        QVERIFY(f.unlockButton()->isEnabled());
    }
}

void TestLockGate::splashStartsOnceUnlocked()
{
    PrefsService::saveAppLock(true);
    FakeUserVerifier *verifier = FakeUserVerifier::install();
    OrvaneZavudoApp app;
    app.resize(800, 500);
    app.show();
    auto *splash = qobject_cast<SplashScreen *>(app.navigator()->top());
    QVERIFY(splash);
    QVERIFY(app.lockGate()->isLocked());
    QCOMPARE(verifier->open, 1);
    QTRY_VERIFY(splash->routeDecided());
    QVERIFY(!splash->introStarted());

    verifier->answer(Status::Verified);
    QTRY_VERIFY(splash->introStarted());
    QVERIFY(!app.lockGate()->isLocked());
}

void TestLockGate::coverLooks()
{
    PrefsService::saveAppLock(true);
    FakeUserVerifier::install();
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    LockCover *cover = f.gate->cover();
    QCOMPARE(cover->geometry(), f.gate->rect());

    auto *logo = cover->findChild<QLabel *>(QStringLiteral("lockLogo"));
    QVERIFY(logo);
    QCOMPARE(qRound(logo->pixmap().deviceIndependentSize().width()), LockCover::kLogoWidth);
    auto *padlock = cover->findChild<QLabel *>(QStringLiteral("lockPadlock"));
    QVERIFY(padlock);
    QCOMPARE(padlock->pixmap().deviceIndependentSize().toSize(),
             QSize(LockCover::kPadlockSize, LockCover::kPadlockSize));
    auto *text = cover->findChild<QLabel *>(QStringLiteral("lockText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("Locked"));
    QCOMPARE(text->font().pointSizeF(), 16.0);
    QCOMPARE(text->font().weight(), QFont::DemiBold);
    const QColor textColour = text->palette().color(QPalette::WindowText);
    QCOMPARE(textColour.rgb(), theme::kText.rgb());
    QVERIFY(qAbs(textColour.alphaF() - 0.8) < 0.01);

    // Found by name, enabled while the prompt is open, filled with the accent.
    QWidget *unlock = buttonNamed(&f.window, QStringLiteral("Unlock"));
    QCOMPARE(unlock, f.unlockButton());
    QCOMPARE(qobject_cast<QPushButton *>(unlock)->text(), QStringLiteral("Unlock"));
    QVERIFY(!qobject_cast<QPushButton *>(unlock)->icon().isNull());
    QVERIFY(unlock->isEnabled());
    const QImage shot = f.window.grab().toImage();
    const QPoint fill = unlock->mapTo(&f.window, QPoint(unlock->width() / 2, 4)) * shot.devicePixelRatio();
    QCOMPARE(QColor(shot.pixel(fill)).rgb(), QColor(0x38, 0xBD, 0xF8).rgb());
    QCOMPARE(QColor(shot.pixel(2, 2)).rgb(), QColor(Qt::black).rgb());
    // The column is centred.
    QCOMPARE(unlock->mapTo(&f.window, unlock->rect().center()).x(), f.window.rect().center().x());
    shot.save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("lock-cover.png")));
}

void TestLockGate::inputNeverReachesCoveredScreens_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("kind");
    for (const char *route : {"window", "direct"}) {
        for (const char *kind : {"keys", "wheel", "click"})
            QTest::addRow("%s, %s", kind, route) << QString::fromLatin1(route) << QString::fromLatin1(kind);
    }
}

void TestLockGate::inputNeverReachesCoveredScreens()
{
    QFETCH(QString, route);
    QFETCH(QString, kind);
    PrefsService::saveAppLock(true);
    FakeUserVerifier *verifier = FakeUserVerifier::install();
    Fixture f;
    verifier->answer(Status::Verified);
    QTRY_VERIFY(!f.gate->isLocked());
    QVERIFY(f.settled());
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f.field);

    InputRecorder recorder;
    f.field->installEventFilter(&recorder);
    pauseAndResume();
    QVERIFY(f.gate->isLocked());
    QCOMPARE(QApplication::focusWidget(), f.unlockButton());

    sendInput(f, route, kind);
    QCOMPARE(recorder.keys, 0);
    QCOMPARE(recorder.wheels, 0);
    QCOMPARE(recorder.presses, 0);
    QCOMPARE(f.field->text(), QString());
    QVERIFY(f.gate->isLocked());

    // Unlocked, the focus is back where it was and the same input reaches the field.
    verifier->answer(Status::Verified);
    QTRY_VERIFY(!f.gate->isLocked());
    QCOMPARE(QApplication::focusWidget(), f.field);
    sendInput(f, route, kind);
    if (kind == u"keys") {
        QCOMPARE(recorder.keys, 2);
        QCOMPARE(f.field->text(), QStringLiteral("ab"));
    } else if (kind == u"wheel") {
        QCOMPARE(recorder.wheels, 1);
    } else {
        QCOMPARE(recorder.presses, 1);
    }
}

void TestLockGate::coveredScreensLiveOnUnseen()
{
    PrefsService::saveAppLock(true);
    FakeUserVerifier *verifier = FakeUserVerifier::install();
    Fixture f;
    f.field->setText(QStringLiteral("private text"));
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QVERIFY(f.gate->isLocked());

    // Nothing of the screen is drawn: neither in a render of the window nor on the display.
    QCOMPARE(countPixels(f.window.grab().toImage(), kScreenColour), 0);
    QTRY_VERIFY(countPixels(onScreen(&f.window), theme::kAccent) > 0); // the cover's button is up
    QCOMPARE(countPixels(onScreen(&f.window), kScreenColour), 0);
    // Nor can it be read: the tree holds the cover and nothing of the screen.
    const QStringList locked = accessibleTexts(&f.window);
    QVERIFY2(locked.contains(QStringLiteral("Unlock")) && locked.contains(QStringLiteral("Locked")),
             qPrintable(locked.join(u'|')));
    for (const QString &text :
         {QStringLiteral("Private note"), QStringLiteral("private text"), QStringLiteral("Private field")})
        QVERIFY2(!locked.contains(text), qPrintable(text));

    // The cover keeps the keyboard: neither Tab nor a screen taking the focus moves it.
    QTest::keyClick(f.window.windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.unlockButton());
    f.field->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.unlockButton());

    // The screen lived on underneath, as it was.
    QVERIFY(f.screen);
    QCOMPARE(f.gate->navigator()->top(), f.screen.data());
    QCOMPARE(f.field->text(), QStringLiteral("private text"));
    verifier->answer(Status::Verified);
    QTRY_VERIFY(!f.gate->isLocked());
    QVERIFY(f.settled());
    QVERIFY(f.screen->isVisible());
    QVERIFY(accessibleTexts(&f.window).contains(QStringLiteral("Private note")));
    QVERIFY(countPixels(f.window.grab().toImage(), kScreenColour) > 0);
    QTRY_VERIFY(countPixels(onScreen(&f.window), kScreenColour) > 0);
}

void TestLockGate::screensWindowsWaitForTheUnlock()
{
    PrefsService::saveAppLock(true);
    FakeUserVerifier *verifier = FakeUserVerifier::install();
    Fixture f;
    verifier->answer(Status::Verified);
    QTRY_VERIFY(!f.gate->isLocked());
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    // A screen's alert, open when the app locks, steps aside...
    QPointer<AlertDialog> before = AlertDialog::open(QStringLiteral("Private alert"), f.screen);
    QTRY_VERIFY(before->windowHandle() && before->windowHandle()->isExposed());
    pauseAndResume();
    QVERIFY(f.gate->isLocked());
    QVERIFY(!before->isVisible());
    // ...and one opened while covered never reaches the display.
    QPointer<AlertDialog> during = AlertDialog::open(QStringLiteral("Another private alert"), f.screen);
    QVERIFY(!during->windowHandle() || !during->windowHandle()->isVisible());
    QTRY_VERIFY(!during->isVisible());

    // Neither blocks the cover: a cancelled prompt can be asked for again with the pointer.
    verifier->answer(Status::NotVerified);
    QTRY_VERIFY(!f.gate->isVerifying());
    QVERIFY(press(&f.window, QStringLiteral("Unlock")));
    QCOMPARE(verifier->reasons.size(), 3);
    verifier->answer(Status::Verified);
    QTRY_VERIFY(!f.gate->isLocked());
    QVERIFY(before && before->isVisible());
    QVERIFY(during && during->isVisible());
    QTRY_VERIFY(during->windowHandle() && during->windowHandle()->isExposed());
}

// A screen's message asked for under the cover is neither drawn nor read there, and is not used up
// unseen: it shows at the unlock, for its whole time, if its screen is still there.
void TestLockGate::messagesWaitForTheUnlock()
{
    PrefsService::saveAppLock(true);
    FakeUserVerifier *verifier = FakeUserVerifier::install();
    Fixture f;
    QVERIFY(f.gate->isLocked());
    // What the app shows outside its window knows the cover is up.
    QVERIFY(AppCover::instance().isUp());
    const auto shown = [](QWidget *screen) {
        QStringList texts;
        for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("snackText")))
            texts << label->text();
        return texts;
    };

    snack::show(f.screen, QStringLiteral("Private message"), 200);
    // A newer message for the same screen replaces it, as it would on screen.
    snack::show(f.screen, QStringLiteral("Download failed: private.zip"), 200);
    // Another screen's message, whose screen goes before the unlock.
    QPointer<QWidget> gone = new QWidget;
    f.gate->navigator()->push(gone);
    snack::show(gone, QStringLiteral("Gone with its screen"), 200);
    QVERIFY(shown(gone).isEmpty());
    f.gate->navigator()->pop();
    QTRY_VERIFY(!gone);
    QCOMPARE(f.gate->navigator()->top(), f.screen.data());
    QVERIFY(shown(f.screen).isEmpty());
    QVERIFY(!accessibleTexts(&f.window).join(u'|').contains(QStringLiteral("private")));

    verifier->answer(Status::Verified);
    QTRY_VERIFY(!f.gate->isLocked());
    QVERIFY(!AppCover::instance().isUp());
    QCOMPARE(shown(f.screen), QStringList{QStringLiteral("Download failed: private.zip")});
    QVERIFY(f.screen->findChild<QWidget *>(QStringLiteral("snack"))->isVisible());
    // It keeps its own time from the unlock, then goes.
    QTRY_VERIFY(shown(f.screen).isEmpty());
    // Unlocked, a message shows at once.
    snack::show(f.screen, QStringLiteral("App lock off."));
    QCOMPARE(shown(f.screen), QStringList{QStringLiteral("App lock off.")});
}

QTEST_MAIN(TestLockGate)
// The gate with the program's own verifier, against a polkit authority on a private system bus:
// the prompt opens by itself, a refusal keeps the cover, the next Unlock that the authority grants
// removes it.
void TestLockGate::againstAPolkitAuthority()
{
    PrivateSystemBus bus;
    QString error;
    QVERIFY2(bus.start({}, &error), qPrintable(error));
    PolkitAuthorityProcess authority;
    QVERIFY2(authority.start(bus.address(), {QStringLiteral("not-authorized"), QStringLiteral("authorized")}, &error),
             qPrintable(error));
    QDBusConnection connection = bus.connection();
    platform::registerUserVerifier(QStringLiteral("polkit"),
                                   [connection] { return std::make_unique<platform::PolkitUserVerifier>(connection); });
    PrefsService::saveAppLock(true);

    Fixture f;
    QVERIFY(f.gate->isLocked());
    QVERIFY(!LockGate::unlocked().value());
    QTRY_COMPARE(authority.calls(QStringLiteral("CheckAuthorization")).size(), 1);
    QTRY_VERIFY(!f.gate->isVerifying());
    QVERIFY(f.gate->isLocked());

    QTest::mouseClick(f.unlockButton(), Qt::LeftButton);
    QTRY_VERIFY(!f.gate->isLocked());
    QVERIFY(LockGate::unlocked().value());
    // The authority's record of a call comes on its output, which may arrive after its answer.
    QTRY_COMPARE(authority.calls(QStringLiteral("CheckAuthorization")).size(), 2);
    const QList<QJsonObject> calls = authority.calls(QStringLiteral("CheckAuthorization"));
    for (const QJsonObject &call : calls)
        QCOMPARE(call.value(QStringLiteral("action")).toString(), QStringLiteral("org.orvane.zavudo.unlock"));
}

#include "test_lock_gate.moc"
