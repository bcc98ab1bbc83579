/*
 * Drives the server selection screen through Qt Test, using a scripted service browser in place of
 * network discovery and a DevboxProcess wherever a real HTTP peer must answer. Before each test,
 * init gives fresh preferences and a registry holding only the scripted browser, so every
 * ServerSelectScreen built afterwards gets a ScriptedBrowser, and announce() emits through the one
 * built last. Widgets are found by accessible name or object name. Results are read from signal
 * spies, PrefsService and the navigator's stack, and several tests save screenshots into the grab
 * directory.
 */
#include "DevboxProcess.h"
#include "Platform.h"
#include "TempPrefs.h"
#include "qt/KeychainSecretStore.h"
#include "Theme.h"
#include "screens/ServerCard.h"
#include "screens/ServerSelectScreen.h"
#include "services/PrefsService.h"
#include "ui/ElidedLabel.h"
#include "ui/Navigator.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <memory>

namespace {
// Announces whatever the test asks for; the real mDNS browser has its own tests against real peers.
class ScriptedBrowser : public platform::ServiceBrowser {
public:
    // QPointer nulls itself when the browser is destroyed, so current never dangles; announce()
    // dereferences it unchecked, so it must only be called while a screen built in the current
    // test is alive.
    static inline QPointer<ScriptedBrowser> current;
    // Each construction overwrites current, so announcements reach the most recently built browser
    // only.
    ScriptedBrowser() { current = this; }
    // Reports success without contacting anything, so the only services a screen ever learns of
    // are the ones a test emits.
    bool start(const QString &, QString *) override { return true; }
    void resolve(const platform::ServiceInfo &) override {}
    void stop() override {}
};

void announce(const QString &name, const QString &address, int port)
{
    // Builds an already resolved record with a single address and the app attribute. It emits
    // resolved directly, so on the same thread the screen has handled it before announce()
    // returns, and tests check cards on the next line.
    platform::ServiceInfo info;
    info.name = name;
    info.addresses = {QHostAddress(address)};
    info.port = port;
    info.attributes = {{QStringLiteral("app"), QStringLiteral("dezadazodu")}};
    emit ScriptedBrowser::current->resolved(info);
}

// Widgets are found the way a screen reader finds them: by accessible name.
template <typename T>
T *byName(QWidget *root, const QString &name)
{
    // findChildren searches the whole subtree. isVisibleTo(root) skips widgets hidden under root,
    // so a hidden widget sharing the name counts as absent and the first visible match wins.
    for (T *w : root->findChildren<T *>()) {
        if (w->accessibleName() == name && w->isVisibleTo(root))
            return w;
    }
    // Tests rely on nullptr to assert that something is not shown, such as the Connect button
    // while connecting.
    return nullptr;
}

QStringList cardNames(ServerSelectScreen &screen, ServerCard::Kind kind)
{
    QStringList names;
    // Keeps the order of screen.cards(), so comparisons against these lists also check ordering.
    for (ServerCard *card : screen.cards()) {
        if (card->kind() == kind)
            names << card->accessibleName();
    }
    return names;
}

void saveKnown(const QString &host, int port, const QString &name)
{
    PrefsService::addKnownServer(OrvaneServer(name, host, port));
}
} // namespace

class TestServerSelect : public QObject {
    Q_OBJECT
private slots:
    // Applied once, before any test, so screenshots and the colour check in lookOfTheScreen see
    // themed palettes.
    void initTestCase() { theme::apply(*qApp); }
    void init();
    void connectFlow_data();
    void connectFlow();
    void discoveredAndSavedAreMerged();
    void forgetRemovesEveryPortAndTheSessionId();
    void choicesAreDisabledWhileConnecting();
    void cardsAreButtonsToAssistiveTechnology();
    void networkTextIsShownAsItCame_data();
    void networkTextIsShownAsItCame();
    void emptyStates();
    void lookOfTheScreen();

private:
    // Replaced in init before every test; assigning a new unique_ptr destroys the previous
    // TempPrefs.
    std::unique_ptr<TempPrefs> m_prefs;
};

void TestServerSelect::init()
{
    m_prefs = std::make_unique<TempPrefs>();
    // Clearing first stops registrations made by an earlier test, such as the keychain secret
    // store, from carrying over.
    platform::resetRegistrations();
    platform::registerServiceBrowser(QStringLiteral("scripted"), [] { return std::make_unique<ScriptedBrowser>(); });
}

void TestServerSelect::connectFlow_data()
{
    // The first element is the port and the rest are options passed on to DevboxProcess::start.
    QTest::addColumn<QStringList>("devbox"); // empty: nothing listens; else port then options
    QTest::addColumn<QString>("typed");
    // An empty connectedId means failure is expected, and message is then the text the error must
    // carry.
    QTest::addColumn<QString>("connectedId");
    QTest::addColumn<QString>("message");

    // The rows fix the port rules. A bare host tries 1337 first and falls back to 80, so the
    // second row saves :80 while "nothing answers" reports :1337. Surrounding spaces are trimmed,
    // and an explicit port never falls back.
    QTest::newRow("appliance on 1337") << QStringList{"1337"} << "127.0.0.1" << "127.0.0.1:1337" << "";
    QTest::newRow("only port 80 answers: falls back and saves :80") << QStringList{"80"} << " 127.0.0.1 "
                                                                    << "127.0.0.1:80" << "";
    QTest::newRow("nothing answers") << QStringList{} << "127.0.0.1" << ""
                                     << "Could not reach 127.0.0.1:1337";
    QTest::newRow("typed 8080: no fall-back") << QStringList{"80"} << "127.0.0.1:8080" << ""
                                              << "Could not reach 127.0.0.1:8080";
    // The devbox answers on 1337 but with a different title, and the rejection is reported without
    // trying port 80.
    QTest::newRow("another web server: no fall-back") << QStringList{"1337", "--title", "Printer admin"}
                                                      << "127.0.0.1" << ""
                                                      << "127.0.0.1 is not an Orvane Edge appliance";
    // Blank and scheme-only input both end in the same validation message.
    QTest::newRow("blank address") << QStringList{} << "   " << "" << "Enter a valid address, e.g. 192.168.1.50";
    QTest::newRow("not an address") << QStringList{} << "http://" << ""
                                    << "Enter a valid address, e.g. 192.168.1.50";
}

void TestServerSelect::connectFlow()
{
    QFETCH(QStringList, devbox);
    QFETCH(QString, typed);
    QFETCH(QString, connectedId);
    QFETCH(QString, message);

    DevboxProcess appliance;
    if (!devbox.isEmpty()) {
        QString error;
        QVERIFY2(appliance.start(devbox.mid(1), devbox.first().toInt(), false, &error), qPrintable(error));
    }

    Navigator navigator;
    navigator.resize(900, 700);
    // Pushed onto a shown Navigator so that a successful connect can push the web screen on top
    // and depth can be checked.
    auto *screen = new ServerSelectScreen;
    navigator.push(screen);
    navigator.show();
    QSignalSpy connected(screen, &ServerSelectScreen::connected);
    QSignalSpy errors(screen, &ServerSelectScreen::errorShown);

    auto *field = byName<QLineEdit>(screen, QStringLiteral("Enter server address"));
    QVERIFY(field);
    field->setText(typed);
    QTest::keyClick(field, Qt::Key_Return);

    // Exactly one of the two signals must fire. The 15 s limit leaves room for unanswered
    // attempts, including 1337 followed by the fall-back to 80.
    QTRY_VERIFY_WITH_TIMEOUT(connected.size() + errors.size() == 1, 15000);
    QVERIFY(!screen->connecting());
    if (!connectedId.isEmpty()) {
        // The first signal argument is the server, whose id must carry the port actually reached;
        // the second is the title string checked next.
        QCOMPARE(connected.first().at(0).value<OrvaneServer>().id(), connectedId);
        QCOMPARE(connected.first().at(1).toString(), QStringLiteral("Orvane Edge Home"));
        const auto last = PrefsService::loadLastServer();
        QVERIFY(last);
        QCOMPARE(last->id(), connectedId);
        // A typed address is stored as manual and appended last to the known servers.
        QVERIFY(last->manual());
        QCOMPARE(PrefsService::loadKnownServers().last().id(), connectedId);
        // The web shell opens on top; the selection stays underneath with discovery stopped.
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(navigator.top()->objectName(), QStringLiteral("WindowsWebScreen"));
        QVERIFY(!screen->discovery().scanning());
    } else {
        // The message is both emitted and shown in the snack label. A failure stores no last
        // server, pushes nothing and re-enables the field.
        QCOMPARE(errors.first().at(0).toString(), message);
        auto *snackText = screen->findChild<QLabel *>(QStringLiteral("snackText"));
        QVERIFY(snackText);
        QCOMPARE(snackText->text(), message);
        QVERIFY(!PrefsService::loadLastServer());
        QCOMPARE(navigator.depth(), 1);
        QVERIFY(field->isEnabled());
    }
}

void TestServerSelect::discoveredAndSavedAreMerged()
{
    saveKnown(QStringLiteral("10.0.0.1"), 1337, QStringLiteral("Studio"));
    saveKnown(QStringLiteral("10.0.0.2"), 1337, QStringLiteral("Basement"));
    // Attic is saved on port 80, so saved cards must match on host when ports differ.
    saveKnown(QStringLiteral("10.0.0.3"), 80, QStringLiteral("Attic"));

    ServerSelectScreen screen;
    screen.resize(900, 700);
    screen.show();
    // Saved list: most recently saved first.
    QCOMPARE(cardNames(screen, ServerCard::Kind::Saved),
             (QStringList{"Attic, 10.0.0.3", "Basement, 10.0.0.2", "Studio, 10.0.0.1"}));

    // Studio is announced, on the plain port (addressed on 1337): shown once, as discovered.
    announce(QStringLiteral("Studio Edge"), QStringLiteral("10.0.0.1"), 80);
    // Studio is announced on 80 while saved on 1337, yet the two merge by host. The announced name
    // replaces the saved one, and Studio drops out of the saved list.
    QCOMPARE(cardNames(screen, ServerCard::Kind::Discovered), QStringList{"Studio Edge, 10.0.0.1"});
    QCOMPARE(cardNames(screen, ServerCard::Kind::Saved), (QStringList{"Attic, 10.0.0.3", "Basement, 10.0.0.2"}));
    // Only saved cards carry a forget button; discovered ones have none.
    for (ServerCard *card : screen.cards())
        QCOMPARE(card->forgetButton() != nullptr, card->kind() == ServerCard::Kind::Saved);
    // Accepts either form of hiding, since an explicitly hidden title and one whose parent is
    // hidden both count as not shown.
    QVERIFY(screen.findChild<QLabel *>(QStringLiteral("emptyTitle"))->isHidden()
            || !screen.findChild<QLabel *>(QStringLiteral("emptyTitle"))->isVisible());
}

void TestServerSelect::forgetRemovesEveryPortAndTheSessionId()
{
    // Session ids live in the system's secret store, as in the program.
    platform::registerSecretStore(QStringLiteral("keychain"),
                                  [] { return std::make_unique<platform::KeychainSecretStore>(QStringLiteral("Orvane Zavudo")); });
    saveKnown(QStringLiteral("10.0.0.2"), 1337, QStringLiteral("Basement"));
    saveKnown(QStringLiteral("10.0.0.2"), 80, QStringLiteral("Basement plain"));
    saveKnown(QStringLiteral("10.0.0.1"), 1337, QStringLiteral("Studio"));
    // waitFor blocks until the asynchronous save completes; session ids are stored per host, with
    // no port.
    QCoro::waitFor(PrefsService::saveSessionId(QStringLiteral("10.0.0.2"), QStringLiteral("session-2")));
    QCoro::waitFor(PrefsService::saveSessionId(QStringLiteral("10.0.0.1"), QStringLiteral("session-1")));
    // The last server is the 1337 entry, not the card about to be forgotten, so the final check
    // shows forgetting does not touch it.
    PrefsService::saveLastServer(OrvaneServer(QStringLiteral("Basement"), QStringLiteral("10.0.0.2"), 1337));

    ServerSelectScreen screen;
    screen.resize(900, 700);
    screen.show();
    ServerCard *basement = nullptr;
    for (ServerCard *card : screen.cards()) {
        // The :80 card is chosen so that removing the :1337 sibling proves the whole host is
        // forgotten.
        if (card->accessibleName() == QLatin1String("Basement plain, 10.0.0.2"))
            basement = card;
    }
    QVERIFY(basement);
    auto *forget = byName<QToolButton>(basement, QStringLiteral("Forget this server"));
    QVERIFY(forget);
    QTest::mouseClick(forget, Qt::LeftButton);

    // QTRY polls because the forget may complete asynchronously, as the session id removal is a
    // coroutine.
    QTRY_COMPARE(cardNames(screen, ServerCard::Kind::Saved), QStringList{"Studio, 10.0.0.1"});
    QVERIFY(!QCoro::waitFor(PrefsService::loadSessionId(QStringLiteral("10.0.0.2"))));
    QCOMPARE(QCoro::waitFor(PrefsService::loadSessionId(QStringLiteral("10.0.0.1"))).value_or(QString()),
             QStringLiteral("session-1"));
    // Forgetting leaves the last appliance alone.
    QCOMPARE(PrefsService::loadLastServer()->id(), QStringLiteral("10.0.0.2:1337"));
}

void TestServerSelect::choicesAreDisabledWhileConnecting()
{
    // An appliance that takes its time answering keeps the screen in the connecting state.
    DevboxProcess slow;
    QString error;
    // Port 0 leaves the choice to the process, and the port actually used is read back with port()
    // when saving Slow.
    QVERIFY2(slow.start({"--delay", "/=1500"}, 0, false, &error), qPrintable(error));
    saveKnown(QStringLiteral("10.0.0.9"), 1337, QStringLiteral("Other"));
    saveKnown(QStringLiteral("127.0.0.1"), slow.port(), QStringLiteral("Slow"));

    ServerSelectScreen screen;
    screen.resize(900, 700);
    screen.show();
    QSignalSpy connected(&screen, &ServerSelectScreen::connected);
    // Slow was saved last, so it is the first card.
    ServerCard *card = screen.cards().first(); // most recently saved first
    QCOMPARE(card->accessibleName(), QStringLiteral("Slow, 127.0.0.1"));
    // Chosen from the keyboard, as a keyboard or screen reader user would.
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    // Pressing Return on a focused card must start a connection, just like a click.
    QTRY_VERIFY(screen.connecting());

    for (ServerCard *c : screen.cards())
        QVERIFY(!c->isEnabled());
    QVERIFY(!byName<QLineEdit>(&screen, QStringLiteral("Enter server address"))->isEnabled());
    // A hidden Connect button reads as absent because byName skips invisible widgets.
    QVERIFY(!byName<QPushButton>(&screen, QStringLiteral("Connect")));
    QVERIFY(byName<QWidget>(&screen, QStringLiteral("Connecting")));
    // A second choice does nothing while the first runs.
    screen.connectTo(OrvaneServer(QStringLiteral("Other"), QStringLiteral("10.0.0.9"), 1337));

    // 10 s allows for the delayed answer; only one connected signal arrives, and it names Slow,
    // not Other.
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
    QCOMPARE(connected.first().at(0).value<OrvaneServer>().name(), QStringLiteral("Slow"));
    QVERIFY(byName<QPushButton>(&screen, QStringLiteral("Connect")));
    // One request to "/" shows the slow appliance was asked only once while the ignored second
    // choice was pending.
    QCOMPARE(slow.requestsFor(QStringLiteral("/")).size(), 1);
}

void TestServerSelect::cardsAreButtonsToAssistiveTechnology()
{
    saveKnown(QStringLiteral("10.0.0.2"), 1337, QStringLiteral("Basement"));
    ServerSelectScreen screen;
    screen.show();
    announce(QStringLiteral("Studio"), QStringLiteral("10.0.0.1"), 1337);

    for (ServerCard *card : screen.cards()) {
        // Saved and discovered cards alike must report the Button role, a name holding both host
        // and server name, and a press action.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(card);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QVERIFY(a->text(QAccessible::Name).contains(card->server().host()));
        QVERIFY(a->text(QAccessible::Name).contains(card->server().name()));
        QVERIFY(a->actionInterface());
        QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    QAccessibleInterface *rescan = QAccessible::queryAccessibleInterface(
        byName<QToolButton>(&screen, QStringLiteral("Rescan")));
    QVERIFY(rescan);
    QCOMPARE(rescan->role(), QAccessible::Button);
}

void TestServerSelect::networkTextIsShownAsItCame_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hostName");

    // Each row puts markup either in the service name or in the host name, and it must come back
    // as literal characters.
    QTest::newRow("heading and font") << "<h1><font color=red>BIG</font></h1>" << "";
    QTest::newRow("image and entity") << "<img src=\"x\"> &amp; <b>bold</b>" << "";
    QTest::newRow("markup in the host name") << "Edge" << "<i>edge</i>.local";
}

void TestServerSelect::networkTextIsShownAsItCame()
{
    QFETCH(QString, name);
    QFETCH(QString, hostName);
    ServerSelectScreen screen;
    screen.resize(1000, 700);
    screen.show();
    platform::ServiceInfo info;
    info.name = name;
    info.port = 1337;
    // Without a host name the address is used; otherwise only hostName is set, so the card's host
    // comes from it.
    if (hostName.isEmpty())
        info.addresses = {QHostAddress(QStringLiteral("10.0.0.9"))};
    else
        info.hostName = hostName;
    emit ScriptedBrowser::current->resolved(info);
    QCOMPARE(screen.cards().size(), 1);
    ServerCard *card = screen.cards().first();
    const QString host = card->server().host();

    QStringList shown;
    for (auto *label : card->findChildren<ElidedLabel *>()) {
        // Every ElidedLabel must be plain text. fullText gives the unelided string, and the
        // expected order is name, then host.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        shown << label->fullText();
    }
    QCOMPARE(shown, (QStringList{name, host}));
    QCOMPARE(card->accessibleName(), QStringLiteral("%1, %2").arg(name, host));
    // The tooltip, read the way the tooltip reads it, gives back the characters.
    QTextDocument tip;
    // Parsing the tooltip as HTML must give back the host literally, so any markup in it has to be
    // escaped.
    tip.setHtml(card->toolTip());
    QCOMPARE(tip.toPlainText(), host);
    QTRY_VERIFY(card->isVisible() && card->height() > 0);
    QTest::qWait(50);
    // Each data tag names its own file, with spaces turned into hyphens; "heading and font"
    // becomes server-select-markup-heading-and-font.png.
    QVERIFY(screen.grab().save(QDir(QStringLiteral(ORVANE_GRAB_DIR))
                                   .filePath(QStringLiteral("server-select-markup-%1.png")
                                                 .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')))));
}

void TestServerSelect::emptyStates()
{
    ServerSelectScreen screen;
    screen.show();
    auto *title = screen.findChild<QLabel *>(QStringLiteral("emptyTitle"));
    auto *rescan = byName<QToolButton>(&screen, QStringLiteral("Rescan"));
    // While the first scan runs, the title says so and Rescan stays disabled.
    QCOMPARE(title->text(), QStringLiteral("Scanning your network…"));
    QVERIFY(title->isVisible());
    QVERIFY(!rescan->isEnabled());

    // Without any browser, discovery fails at once and says so the quiet way.
    platform::resetRegistrations();
    QTest::mouseClick(rescan, Qt::LeftButton); // disabled: nothing happens
    // Starting discovery directly and waiting for it bypasses the disabled Rescan; afterwards the
    // title changes and Rescan is enabled.
    QCoro::waitFor(screen.discovery().start());
    QCOMPARE(title->text(), QStringLiteral("No appliances found"));
    QVERIFY(rescan->isEnabled());
    screen.resize(1000, 700);
    QVERIFY(screen.grab().save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("server-select-empty.png"))));
}

void TestServerSelect::lookOfTheScreen()
{
    saveKnown(QStringLiteral("192.168.1.61"), 1337, QStringLiteral("Orvane Edge Basement"));
    Navigator navigator;
    navigator.resize(1500, 930);
    auto *screen = new ServerSelectScreen;
    navigator.push(screen);
    navigator.show();
    // Waits until the window is exposed, so the announcement and the grab happen on a shown
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    announce(QStringLiteral("Orvane Edge Studio"), QStringLiteral("192.168.1.50"), 1337);
    // Waits for the push transition to finish, so the screenshot shows the screen at rest.
    QTRY_VERIFY(!navigator.transitionRunning());
    QTest::qWait(50);
    const QImage shot = navigator.grab().toImage();
    QVERIFY(shot.save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("server-select.png"))));
    QCOMPARE(screen->cards().size(), 2);

    // And with an error message at the bottom.
    auto *field = byName<QLineEdit>(screen, QStringLiteral("Enter server address"));
    // A scheme with no host fails validation and raises the snack message captured in the second
    // grab.
    field->setText(QStringLiteral("http://"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(screen->findChild<QLabel *>(QStringLiteral("snackText")));
    QVERIFY(navigator.grab().save(QDir(QStringLiteral(ORVANE_GRAB_DIR)).filePath(QStringLiteral("server-select-error.png"))));
    // Cards sit in the centred column, at most 460 wide; the host is drawn in white at 60 %.
    for (ServerCard *card : screen->cards()) {
        bool hostSeen = false;
        for (QLabel *label : card->findChildren<QLabel *>()) {
            if (label->text() != card->server().host())
                continue;
            hostSeen = true;
            const QColor drawn = label->palette().color(label->foregroundRole());
            // The tolerance of 0.01 absorbs rounding of 0.6 to 8-bit alpha; on failure the colour
            // is printed as #AARRGGBB.
            QVERIFY2(qAbs(drawn.alphaF() - 0.6) < 0.01, qPrintable(drawn.name(QColor::HexArgb)));
        }
        QVERIFY(hostSeen);
        // kColumnWidth is the column's upper bound on card width.
        QVERIFY(card->width() <= ServerSelectScreen::kColumnWidth);
        const QPoint centre = card->mapTo(screen, card->rect().center());
        // The card's centre, mapped into screen coordinates, must lie within 4 pixels of the
        // screen's horizontal midpoint.
        QVERIFY(qAbs(centre.x() - screen->width() / 2) < 4);
    }
}

// QTEST_MAIN creates the application and runs the private slots, with initTestCase first and init
// before each test function.
QTEST_MAIN(TestServerSelect)
#include "test_server_select.moc"
