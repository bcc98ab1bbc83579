// Every script the web shell runs in the page, against a document that is not the appliance's: the
// same host on another port. The devbox's trap page there notes whatever touches the hooks the
// shell's scripts use. The check in the page is also tried by itself, without the shell's own.
#include "WebShellHarness.h"
#include "screens/web/PageBodyTransfer.h"
#include "screens/web/PageScriptCall.h"
#include "screens/web/VoiceCommands.h"
#include "screens/web/WebDropTarget.h"
#include "screens/web/WebUploads.h"
#include "services/PrefsService.h"
#include "services/web/bridge/ApplianceGuard.h"
#include "ui/AppLifecycle.h"
#include "ui/ConfirmDialog.h"
#include "ui/QuickBackendSetup.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QWheelEvent>

#include <functional>

using namespace webtest;

namespace {

enum class Document { Appliance, OtherPort };

QUrl documentUrl(Document document, int port, int otherPort)
{
    switch (document) {
    case Document::Appliance: return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    case Document::OtherPort: return QUrl(QStringLiteral("http://127.0.0.1:%1/?trap=1").arg(otherPort));
    }
    return {};
}

// What the trap page noted so far.
QStringList trapped(WindowsWebScreen *screen)
{
    return js(screen, QStringLiteral("Array.from(window.__trap||['no trap'])")).toStringList();
}


bool hasSnack(QWidget *screen, const QString &text)
{
    for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("snackText")))
        if (label->text() == text)
            return true;
    return false;
}

// The test's fixture: a shell showing the document of the row, and a file to hand around.
struct Fixture {
    WindowsWebScreen *screen;
    QUrl appliance;
    QString file;
};

// One place of the shell that runs a script in the page: what sets it off, waiting until it has
// tried, and what the shell must show afterwards besides an untouched trap.
struct Place {
    const char *name;
    std::function<bool(Fixture &)> attempt; // false: the attempt could not be made or did not end
};

bool afterLoad(Fixture &fixture)
{
    // The session read and the post-load script ran (or not) as the navigation completed.
    return !fixture.screen->hasSessionId() && !fixture.screen->sessionRestoreInstalled();
}

bool visibility(Fixture &)
{
    emit AppLifecycle::instance().resumed();
    return true;
}

bool fetchRoute(Fixture &)
{
    const RouteResponse answer =
        QCoro::waitFor(routed(QStringLiteral("GET"), QUrl(QStringLiteral("/api/echo")), std::nullopt));
    return answer.status == 599;
}

bool bodyTake(Fixture &fixture)
{
    const std::optional<QByteArray> body =
        QCoro::waitFor(pagebody::take(fixture.screen->page(), fixture.appliance, 1, 4, [] { return true; }));
    pagebody::discard(fixture.screen->page(), fixture.appliance, 1);
    return !body;
}

bool voiceAnswers(Fixture &fixture)
{
    VoiceCommands voice(
        fixture.appliance, QStringLiteral("Orvane Edge"), [&] { return fixture.screen->page(); }, nullptr,
        fixture.screen);
    QSignalSpy answered(&voice, &VoiceCommands::answered);
    voice.onVoiceCommand(QStringLiteral("{\"cmd\":\"speak\"}"));
    voice.onVoiceCommand(QStringLiteral("{\"cmd\":\"record_stop\"}"));
    return waitLive([&] { return answered.size() == 2; }, kPageWorkMs) && !answered.at(0).first().toBool()
        && !answered.at(1).first().toBool();
}

bool stagedUpload(Fixture &fixture)
{
    bridge::OVUpload request;
    request.uploadUrl = QStringLiteral("/api/upload");
    fixture.screen->uploads()->handleUpload(request);
    QFileDialog *dialog = waitForDialog(fixture.screen);
    if (!dialog || !choose(dialog, fixture.file))
        return false;
    return waitLive(
        [&] { return hasSnack(fixture.screen, QStringLiteral("Upload failed: the page did not take the file")); },
        kPageWorkMs);
}

bool putBackUpload(Fixture &fixture)
{
    fixture.screen->uploads()->handleUpload(bridge::OVUpload{});
    QFileDialog *dialog = waitForDialog(fixture.screen);
    if (!dialog || !choose(dialog, fixture.file))
        return false;
    return waitLive([&] { return !fixture.screen->uploads()->isUploading(); }, kPageWorkMs);
}

bool dragAndDrop(Fixture &fixture)
{
    QWidget *target = fixture.screen->view()->focusProxy();
    auto *drop = fixture.screen->view()->findChild<WebDropTarget *>();
    if (!target || !drop)
        return false;
    QSignalSpy finished(drop, &WebDropTarget::dropFinished);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(fixture.file)});
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(200, 200), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(QPoint(210, 200), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent dropped(QPointF(210, 200), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    // A drop the shell took ends with its report; one it refused ends at once.
    if (dropped.isAccepted())
        return waitLive([&] { return !finished.isEmpty(); }, kPageWorkMs) && finished.first().first().toInt() == 0;
    return true;
}

bool wheel(Fixture &fixture)
{
    QWidget *target = fixture.screen->view()->focusProxy();
    if (!target)
        return false;
    QWheelEvent turn(QPointF(200, 200), QPointF(target->mapToGlobal(QPoint(200, 200))), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &turn);
    return true;
}

bool forget(Fixture &fixture)
{
    // The saved id goes after the site data: its end marks Forget's end.
    QCoro::waitFor(PrefsService::saveSessionId(kHost, QStringLiteral("kept-until-forgotten")));
    QAction *entry = nullptr;
    for (QAction *action : fixture.screen->topBar()->menu()->actions())
        if (action->text() == u"Forget this server")
            entry = action;
    if (!entry)
        return false;
    fixture.screen->topBar()->openMenu();
    entry->trigger();
    ConfirmDialog *dialog = nullptr;
    if (!waitLive([&] { return (dialog = fixture.screen->findChild<ConfirmDialog *>()) && dialog->isVisible(); }, 5000))
        return false;
    for (auto *button : dialog->findChildren<QPushButton *>())
        if (button->accessibleName() == u"Forget")
            QTest::mouseClick(button, Qt::LeftButton);
    return waitLive([] { return !QCoro::waitFor(PrefsService::loadSessionId(kHost)).has_value(); }, kPageWorkMs);
}

const Place kPlaces[] = {
    {"session capture and post-load script", afterLoad},
    {"visibility event on resume", visibility},
    {"page fetch route", fetchRoute},
    {"page body take", bodyTake},
    {"voice answers", voiceAnswers},
    {"staged upload", stagedUpload},
    {"upload put back into an input", putBackUpload},
    {"drag and drop", dragAndDrop},
    {"wheel scrolling", wheel},
    {"Forget's site data clearing", forget},
};

} // namespace

class TestWebGuardedScripts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void guardRunsTheBodyOnlyOnTheAppliancesOrigin_data();
    void guardRunsTheBodyOnlyOnTheAppliancesOrigin();
    void noScriptReachesAnotherOrigin_data();
    void noScriptReachesAnotherOrigin();

private:
    std::unique_ptr<FreshHome> m_home;
};

void TestWebGuardedScripts::initTestCase()
{
    m_home = std::make_unique<FreshHome>();
}

void TestWebGuardedScripts::init()
{
    forgetSession();
}

void TestWebGuardedScripts::guardRunsTheBodyOnlyOnTheAppliancesOrigin_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<bool>("runs");
    QTest::newRow("the appliance's page") << int(Document::Appliance) << true;
    QTest::newRow("the same host on another port") << int(Document::OtherPort) << false;
}

// The check in the page by itself, the shell's own check left out: the script is run as it is.
void TestWebGuardedScripts::guardRunsTheBodyOnlyOnTheAppliancesOrigin()
{
    QFETCH(int, document);
    QFETCH(bool, runs);
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    const QUrl appliance = screen->server().url();
    if (Document(document) != Document::Appliance) {
        screen->page()->load(documentUrl(Document(document), devbox.port(), otherPort));
        QVERIFY(waitForPage(screen.get(), completed, 2));
        QCOMPARE(screen->page()->title(), QStringLiteral("Trap set"));
    }
    const QString script = bridge::guardedScript(appliance, QStringLiteral("(window.__ranHere='yes', 7)"));
    const bridge::GuardedRun run = bridge::guardedResult(js(screen.get(), script));
    QCOMPARE(run.ran, runs);
    QCOMPARE(run.value, runs ? QVariant(7) : QVariant());
    QCOMPARE(js(screen.get(), QStringLiteral("window.__ranHere||'no'")).toString(),
             runs ? QStringLiteral("yes") : QStringLiteral("no"));
    // Bytes come over as bytes, as the page body's slices need.
    const bridge::GuardedRun bytes = bridge::guardedResult(
        js(screen.get(), bridge::guardedScript(appliance, QStringLiteral("new Uint8Array([1,0,255])"))));
    QCOMPARE(bytes.value, runs ? QVariant(QByteArray("\x01\x00\xff", 3)) : QVariant());
    // A body that throws still ran; one that does not parse never did.
    QVERIFY(bridge::guardedResult(js(screen.get(), bridge::guardedScript(appliance, QStringLiteral("null.x")))).ran
            == runs);
    QVERIFY(!bridge::guardedResult(js(screen.get(), bridge::guardedScript(appliance, QStringLiteral("1;2")))).ran);
}

void TestWebGuardedScripts::noScriptReachesAnotherOrigin_data()
{
    QTest::addColumn<int>("document");
    QTest::newRow("the same host on another port") << int(Document::OtherPort);
}

void TestWebGuardedScripts::noScriptReachesAnotherOrigin()
{
    QFETCH(int, document);
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    QTemporaryDir folder;
    Fixture fixture{screen.get(), screen->server().url(), folder.filePath(QStringLiteral("model.gguf"))};
    {
        QFile file(fixture.file);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a small model") > 0);
    }
    screen->page()->load(documentUrl(Document(document), devbox.port(), otherPort));
    QVERIFY(waitForPage(screen.get(), completed, 2));
    QCOMPARE(screen->page()->title(), QStringLiteral("Trap set"));
    QCOMPARE(trapped(screen.get()), QStringList());

    for (const Place &place : kPlaces) {
        QVERIFY2(place.attempt(fixture), place.name);
        // The page's own script runs after whatever the attempt started in it.
        QVERIFY2(trapped(screen.get()).isEmpty(),
                 qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(place.name),
                                                         trapped(screen.get()).join(QStringLiteral(", ")))));
    }
    QCOMPARE(screen->page()->url(), documentUrl(Document(document), devbox.port(), otherPort));
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    quickbackend::apply();
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Zavudo Guarded Scripts Test"));
    TestWebGuardedScripts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_web_guarded_scripts.moc"
