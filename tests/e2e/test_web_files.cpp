// Downloads and uploads through the web shell, in the real web view against the devbox's file pages:
// the page's links and file inputs, the system's file dialogs (answered as a user would), and what
// reaches the disk and the appliance.
#include "WebShellHarness.h"

#include "screens/web/DownloadOverlay.h"
#include "screens/web/WebDownloads.h"
#include "screens/web/WebUploads.h"
#include "services/ManualClock.h"
#include "ui/AlertDialog.h"
#include "ui/ConfirmDialog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

using namespace webtest;

namespace {

// Byte i of every file the devbox makes (devbox/FileExchange.h).
QByteArray devboxBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int openDialogs(QWidget *screen)
{
    int open = 0;
    for (QFileDialog *found : screen->findChildren<QFileDialog *>())
        open += found->isVisible() ? 1 : 0;
    return open;
}

QStringList snackTexts(QWidget *screen)
{
    QStringList texts;
    for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("snackText")))
        texts << label->text();
    return texts;
}

bool waitForSnack(QWidget *screen, const QString &text, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return snackTexts(screen).contains(text); }, timeoutMs);
}

// The page's record of its file inputs and uploads (devbox/web/upload.js).
QJsonArray uploadLog(WindowsWebScreen *screen)
{
    return QJsonDocument::fromJson(
               js(screen, QStringLiteral("JSON.stringify(window.uploadLog||[])")).toString().toUtf8())
        .array();
}

QList<QJsonObject> logEntries(WindowsWebScreen *screen, const QString &event)
{
    QList<QJsonObject> entries;
    for (const QJsonValue &entry : uploadLog(screen))
        if (entry[QStringLiteral("event")].toString() == event)
            entries << entry.toObject();
    return entries;
}

// Every file under the download folders in dir.
QStringList downloadedFiles(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("orvane_dl_*")}, QDir::Dirs);
    while (it.hasNext())
        for (const QString &name : QDir(it.next()).entryList(QDir::Files))
            files << name;
    return files;
}

// The download folders in dir (earlier cases leave the ones of cancelled saves).
QStringList downloadFolders(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("orvane_dl_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// The engine's download of the file named name, once it is under way; null before. The state is asked
// first: a finished request of an earlier test still points at its page, which is gone.
QWebEngineDownloadRequest *engineDownload(WindowsWebScreen *screen, const QString &name)
{
    for (QWebEngineDownloadRequest *request : screen->page()->profile()->findChildren<QWebEngineDownloadRequest *>())
        if (request->state() == QWebEngineDownloadRequest::DownloadInProgress
            && request->downloadFileName().startsWith(name) && request->page() == screen->page())
            return request;
    return nullptr;
}

// Waits until the engine has received bytes of the file (the devbox stops after 64 KiB).
bool waitForBytes(WindowsWebScreen *screen, const QString &name, qint64 bytes)
{
    return waitLive(
        [&] {
            QWebEngineDownloadRequest *request = engineDownload(screen, name);
            return request && request->receivedBytes() >= bytes;
        },
        30000);
}

// Waits until the engine's file for name is in one of the download folders in dir. The engine counts
// bytes before it has moved its file into the folder it was given; a download ended before that move
// races it (the engine makes the folder again as it moves the file in).
bool waitForFileInFolder(const QString &dir, const QString &name)
{
    return waitLive([&] { return !downloadedFiles(dir).filter(name).isEmpty(); }, 30000);
}

ConfirmDialog *waitForQuestion(QWidget *screen)
{
    ConfirmDialog *dialog = nullptr;
    (void)waitLive([&] { return (dialog = screen->findChild<ConfirmDialog *>()) && dialog->isVisible(); }, 30000);
    return dialog;
}

QString questionText(ConfirmDialog *dialog)
{
    auto *text = dialog->findChild<QLabel *>(QStringLiteral("confirmText"));
    return text ? text->text() : QString();
}

QPushButton *button(QWidget *parent, const QString &accessibleName)
{
    for (QPushButton *found : parent->findChildren<QPushButton *>())
        if (found->accessibleName() == accessibleName)
            return found;
    return nullptr;
}

} // namespace

class TestWebFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fileLinksDownloadAndPageLinksNavigate();
    void oneDownloadAtATimeAndFailures();
    void downloadsTheEngineStartsItself();
    void largeFilesGoToTheEngine();
    void cancelStopsEitherDownload_data();
    void cancelStopsEitherDownload();
    void anEngineDownloadThatStopsSendingFails();
    void anotherSitesDownloadAsksFirst();
    void filesArePutBackIntoTheInput();
    void stagedUploadOfALargeFile_data();
    void stagedUploadOfALargeFile();
    void stagedUploadEdgesAndFailures();
    void leavingDuringAStagedUpload_data();
    void leavingDuringAStagedUpload();

private:
    // A signed-in shell on the devbox's page at path.
    bool openSignedIn(WindowsWebScreen *screen, QSignalSpy &completed, const QString &path);

    QTemporaryDir m_temp; // the system's temporary folder for the client
    QTemporaryDir m_chosen; // where the user saves and picks files
    std::unique_ptr<FreshHome> m_home;
};

void TestWebFiles::initTestCase()
{
    qputenv("TMPDIR", m_temp.path().toUtf8());
    QCOMPARE(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());
    m_home = std::make_unique<FreshHome>();
}

void TestWebFiles::init()
{
    forgetSession();
}

bool TestWebFiles::openSignedIn(WindowsWebScreen *screen, QSignalSpy &completed, const QString &path)
{
    signIn(screen);
    if (!waitForPage(screen, completed, int(completed.size()) + 1))
        return false;
    return navigate(screen, completed, QStringLiteral("location.href=%1").arg(QStringLiteral("'") + path + u'\''))
        && pathOf(screen->page()) == path;
}

void TestWebFiles::fileLinksDownloadAndPageLinksNavigate()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/files")));

    // A click on the image inside a link to a file: the overlay names it, the save dialog suggests it.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#photoImage")));
    QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("saveFileDialog"));
    QVERIFY(dialog);
    QVERIFY(screen->downloadOverlay()->isVisible());
    QCOMPARE(screen->downloadOverlay()->fileName(), QStringLiteral("Photo.PNG"));
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("Photo.PNG"));
    const QString photo = QDir(m_chosen.path()).filePath(QStringLiteral("Photo.PNG"));
    QVERIFY(choose(dialog, photo));
    QVERIFY(waitForSnack(screen.get(), QStringLiteral("Saved Photo.PNG")));
    QCOMPARE(readAll(photo), devboxBytes(4096));
    QTRY_VERIFY(!screen->downloadOverlay()->isVisible());
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/files"));
    // Kept where the user chose, the temporary copy and its folder are gone.
    QVERIFY(downloadedFiles(m_temp.path()).isEmpty());
    QVERIFY(downloadFolders(m_temp.path()).isEmpty());

    // Links that download for another reason, each saved under another name than suggested: the message
    // names the suggested one.
    struct Case {
        const char *selector;
        QString suggested;
        qint64 size;
    };
    const QList<Case> downloads{
        {"#attributeLink", QStringLiteral("notes"), 2048}, // a download attribute
        {"#downloadPathLink", QStringLiteral("archive"), 2048}, // "/download/" in the path
        {"#blankVideoLink", QStringLiteral("a.mp4"), 8192}, // a file link that would open a new window
        {"#modelLink", QStringLiteral("tiny.gguf"), 1048576},
    };
    for (const Case &c : downloads) {
        QVERIFY2(clickElement(screen.get(), QString::fromLatin1(c.selector)), c.selector);
        dialog = waitForDialog(screen.get(), QStringLiteral("saveFileDialog"));
        QVERIFY2(dialog, c.selector);
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), c.suggested);
        const QString chosen = QDir(m_chosen.path()).filePath(QStringLiteral("chosen-") + c.suggested);
        QVERIFY(choose(dialog, chosen));
        QVERIFY2(waitForSnack(screen.get(), QStringLiteral("Saved ") + c.suggested), c.selector);
        QVERIFY2(QFileInfo::exists(chosen), qPrintable(QDir(m_chosen.path()).entryList(QDir::Files).join(u'|')));
        QCOMPARE(readAll(chosen), devboxBytes(c.size));
    }

    // Cancelling the save dialog shows nothing; the file stays in the temporary folder.
    const QList<QLabel *> before = screen->findChildren<QLabel *>(QStringLiteral("snackText"));
    const qsizetype photosBefore = downloadedFiles(m_temp.path()).count(QStringLiteral("Photo.PNG"));
    QVERIFY(clickElement(screen.get(), QStringLiteral("#photoLink")));
    dialog = waitForDialog(screen.get(), QStringLiteral("saveFileDialog"));
    QVERIFY(dialog);
    dialog->reject();
    QTRY_VERIFY(!screen->downloads()->isDownloading());
    for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("snackText")))
        QVERIFY2(before.contains(label), qPrintable(label->text()));
    QCOMPARE(downloadedFiles(m_temp.path()).count(QStringLiteral("Photo.PNG")), photosBefore + 1);

    // Page links: a plain link opens its page, a link to a new window opens in place.
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("document.getElementById('plainLink').click()")));
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/dl/files/readme"));
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("history.back()")));
    const int pages = int(completed.size());
    QVERIFY(clickElement(screen.get(), QStringLiteral("#blankPageLink")));
    QVERIFY(waitForPage(screen.get(), completed, pages + 1));
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/try"));
    QCOMPARE(openDialogs(screen.get()), 0);
}

void TestWebFiles::oneDownloadAtATimeAndFailures()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/files")));

    // A second link while the first is still on its way does nothing at all.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#slowLink")));
    QTRY_VERIFY(screen->downloadOverlay()->isVisible());
    QCOMPARE(screen->downloadOverlay()->fileName(), QStringLiteral("big.zip"));
    screen->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/web-download-overlay.png"));
    QVERIFY(clickElement(screen.get(), QStringLiteral("#photoLink")));
    QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("saveFileDialog"));
    QVERIFY(dialog);
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("big.zip"));
    dialog->reject();
    QTRY_VERIFY(!screen->downloads()->isDownloading());
    const QList<QJsonObject> requests = devbox.requests();
    QVERIFY(std::none_of(requests.cbegin(), requests.cend(), [](const QJsonObject &request) {
        return request[QStringLiteral("path")].toString().startsWith(QStringLiteral("/dl/out/Photo.PNG"));
    }));
    QCOMPARE(openDialogs(screen.get()), 0);

    // Failures are said as they are; a body that breaks off leaves no file behind.
    struct Case {
        const char *selector;
        QString message;
    };
    const QList<Case> failures{
        {"#missingLink", QStringLiteral("Download failed: HTTP 404")},
        {"#cutLink", QStringLiteral("Download failed: HTTP 599")},
    };
    for (const Case &c : failures) {
        QVERIFY2(clickElement(screen.get(), QString::fromLatin1(c.selector)), c.selector);
        QVERIFY2(waitForSnack(screen.get(), c.message), qPrintable(snackTexts(screen.get()).join(u'|')));
        QTRY_VERIFY(!screen->downloads()->isDownloading());
    }
    QVERIFY(!downloadedFiles(m_temp.path()).contains(QStringLiteral("half.bin.zip")));
    QCOMPARE(openDialogs(screen.get()), 0);
}

void TestWebFiles::largeFilesGoToTheEngine()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/files")));

    // Too large for one answer through the page: past the client's limit for a link (96 MiB), and past
    // what the page reads for the client at all (128 MiB). The engine downloads it again with the
    // page's session and names it as a browser would (the answer's header first).
    struct Case {
        const char *selector;
        QString path;
        QString suggested;
        qint64 size;
    };
    const QList<Case> cases{
        {"#largeModelLink", QStringLiteral("/dl/models/large.gguf"), QStringLiteral("large.gguf"), 100LL << 20},
        {"#hugeModelLink", QStringLiteral("/dl/models/huge.gguf"), QStringLiteral("weights-130.gguf"), 130LL << 20},
        // Sent on elsewhere: the engine's request names the address it arrived at.
        {"#movedModelLink", QStringLiteral("/dl/moved-here/arrived.gguf"), QStringLiteral("arrived.gguf"), 100LL << 20},
    };
    for (const Case &c : cases) {
        QVERIFY2(clickElement(screen.get(), QString::fromLatin1(c.selector)), c.selector);
        QTRY_VERIFY(screen->downloadOverlay()->isVisible());
        QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("saveFileDialog"));
        if (!dialog) {
            // What the appliance was asked, and what the shell said, tell where the download stopped.
            QStringList asked;
            for (const QJsonObject &request : devbox.requests())
                asked << request[QStringLiteral("path")].toString() + u' '
                        + QString::number(request[QStringLiteral("status")].toInt());
            QFAIL(qPrintable(QStringLiteral("no save dialog; asked: %1; said: %2")
                                 .arg(asked.join(u','), snackTexts(screen.get()).join(u'|'))));
        }
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), c.suggested);
        const QString chosen = QDir(m_chosen.path()).filePath(c.suggested);
        QVERIFY(choose(dialog, chosen));
        QVERIFY2(waitForSnack(screen.get(), QStringLiteral("Saved ") + c.suggested),
                 qPrintable(snackTexts(screen.get()).join(u'|')));
        QTRY_VERIFY(!screen->downloads()->isDownloading());
        QCOMPARE(QFileInfo(chosen).size(), c.size);
        QVERIFY(readAll(chosen) == devboxBytes(c.size));
        QFile::remove(chosen);
        // The page asked first, then the engine, both signed in.
        const QList<QJsonObject> requests = devbox.requests();
        const auto asked = std::count_if(requests.cbegin(), requests.cend(), [&](const QJsonObject &request) {
            return request[QStringLiteral("path")].toString() == c.path
                && request[QStringLiteral("status")].toInt() == 200;
        });
        QCOMPARE(asked, 2);
    }
    QVERIFY(downloadedFiles(m_temp.path()).filter(QStringLiteral(".part")).isEmpty());
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/files"));
    QCOMPARE(openDialogs(screen.get()), 0);
}

void TestWebFiles::downloadsTheEngineStartsItself()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/files")));

    // An attachment behind a plain link, and a file the page made itself: the engine downloads them, the
    // client saves them the same way, under the name the answer or the page gave.
    struct Case {
        const char *selector;
        QString suggested;
        QByteArray bytes;
    };
    const QList<Case> cases{
        {"#attachmentLink", QStringLiteral("report 1.pdf"), devboxBytes(3000)},
        {"#blobLink", QStringLiteral("made-here.txt"), QByteArray("made in the page\n")},
    };
    for (const Case &c : cases) {
        QVERIFY2(clickElement(screen.get(), QString::fromLatin1(c.selector)), c.selector);
        QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("saveFileDialog"));
        QVERIFY2(dialog, c.selector);
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), c.suggested);
        const QString chosen = QDir(m_chosen.path()).filePath(QStringLiteral("engine-") + c.suggested);
        QVERIFY(choose(dialog, chosen));
        QVERIFY2(waitForSnack(screen.get(), QStringLiteral("Saved ") + c.suggested), c.selector);
        QCOMPARE(readAll(chosen), c.bytes);
        QTRY_VERIFY(!screen->downloads()->isDownloading());
    }

    // One that breaks off half-way: a message, and nothing under the file's name.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#cutAttachmentLink")));
    QTRY_VERIFY2_WITH_TIMEOUT(
        !snackTexts(screen.get()).filter(QRegularExpression(QStringLiteral("^Download failed: "))).isEmpty(),
        qPrintable(snackTexts(screen.get()).join(u'|')
                   + QStringLiteral(" dialogs: %1 downloading: %2")
                         .arg(openDialogs(screen.get()))
                         .arg(screen->downloads()->isDownloading())),
        30000);
    QTRY_VERIFY(!screen->downloads()->isDownloading());
    QCOMPARE(openDialogs(screen.get()), 0);
    for (const QString &name : downloadedFiles(m_temp.path()))
        QVERIFY2(!name.startsWith(QStringLiteral("broken.bin")), qPrintable(name));
}

void TestWebFiles::cancelStopsEitherDownload_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("engine");
    QTest::addColumn<bool>("byKeyboard");
    // Both answers send 64 KiB and then nothing: the download is under way when it is cancelled.
    QTest::newRow("through the page, clicked") << "#stallRouteLink"
                                               << "stalled.zip" << false << false;
    QTest::newRow("the engine's own, clicked") << "#stallAttachmentLink"
                                               << "stalled.bin" << true << false;
    QTest::newRow("the engine's own, from the keyboard") << "#stallAttachmentLink"
                                                         << "stalled.bin" << true << true;
}

void TestWebFiles::cancelStopsEitherDownload()
{
    QFETCH(QString, selector);
    QFETCH(QString, name);
    QFETCH(bool, engine);
    QFETCH(bool, byKeyboard);
    const QStringList folders = downloadFolders(m_temp.path());
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/files")));

    QVERIFY(clickElement(screen.get(), selector));
    QTRY_VERIFY(screen->downloadOverlay()->isVisible());
    QPushButton *cancel = screen->downloadOverlay()->cancelButton();
    QVERIFY(cancel->isVisible());
    QCOMPARE(cancel->accessibleName(), QStringLiteral("Cancel download"));
    QPointer<QWebEngineDownloadRequest> request;
    if (engine) {
        QVERIFY(waitForBytes(screen.get(), name, 65536));
        QVERIFY(waitForFileInFolder(m_temp.path(), name));
        request = engineDownload(screen.get(), name);
        QCOMPARE(downloadFolders(m_temp.path()).size(), folders.size() + 1);
    }
    screen->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/web-download-cancel.png"));

    if (byKeyboard) {
        // Tab reaches it, and Space presses it (sent to the button: the shared display's active
        // window belongs to whichever test raised one last).
        QVERIFY((cancel->focusPolicy() & Qt::TabFocus) == Qt::TabFocus);
        QTest::keyClick(cancel, Qt::Key_Space);
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    QTRY_VERIFY(!screen->downloads()->isDownloading());
    QVERIFY(!screen->downloadOverlay()->isVisible());
    if (engine) {
        QVERIFY(request);
        QTRY_COMPARE(request->state(), QWebEngineDownloadRequest::DownloadCancelled);
    }
    // Nothing left of it, under any name, and no folder for it.
    QTRY_VERIFY2(downloadedFiles(m_temp.path()).filter(QStringLiteral("stalled")).isEmpty(),
                 qPrintable(downloadedFiles(m_temp.path()).join(u'|')));
    QTRY_COMPARE(downloadFolders(m_temp.path()), folders);

    // The next download runs at once; by its end the cancelled one has said nothing.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#photoLink")));
    QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("saveFileDialog"));
    QVERIFY(dialog);
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("Photo.PNG"));
    dialog->reject();
    QTRY_VERIFY(!screen->downloads()->isDownloading());
    QVERIFY2(snackTexts(screen.get()).isEmpty(), qPrintable(snackTexts(screen.get()).join(u'|')));
}

void TestWebFiles::anEngineDownloadThatStopsSendingFails()
{
    ManualClock clock(QDateTime::currentMSecsSinceEpoch());
    appclock::install(&clock);
    const auto restore = qScopeGuard([] { appclock::install(nullptr); });
    const QStringList folders = downloadFolders(m_temp.path());
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/files")));

    QVERIFY(clickElement(screen.get(), QStringLiteral("#stallAttachmentLink")));
    QVERIFY(waitForBytes(screen.get(), QStringLiteral("stalled.bin"), 65536));
    QVERIFY(waitForFileInFolder(m_temp.path(), QStringLiteral("stalled.bin")));
    // Every byte restarts the limit: a second short of it from the last one, it still runs.
    clock.advance(WebDownloads::kStallLimit - std::chrono::seconds(1));
    QVERIFY(screen->downloads()->isDownloading());
    QVERIFY(snackTexts(screen.get()).isEmpty());
    clock.advance(std::chrono::seconds(1));
    QVERIFY2(waitForSnack(screen.get(), QStringLiteral("Download failed: the appliance stopped sending")),
             qPrintable(snackTexts(screen.get()).join(u'|')));
    QTRY_VERIFY(!screen->downloads()->isDownloading());
    QTRY_COMPARE(downloadFolders(m_temp.path()), folders);
    QCOMPARE(openDialogs(screen.get()), 0);
}

void TestWebFiles::anotherSitesDownloadAsksFirst()
{
    const int otherPort = DevboxProcess::unusedPort();
    const QStringList folders = downloadFolders(m_temp.path());
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/files")));
    const QString other = QStringLiteral("http://%1:%2/").arg(kHost).arg(otherPort);
    QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='%1'").arg(other)));
    QTRY_VERIFY(screen->isOffOrigin());

    // The page's route is not there for another site: a download message it posts reaches nothing.
    js(screen.get(),
       QStringLiteral("try{window.chrome.webview.postMessage(JSON.stringify({ch:'OVDownload',"
                      "data:'/dl/out/Photo.PNG?size=4096'}));}catch(e){}"
                      "try{window.OVDownload.postMessage('/dl/out/Photo.PNG?size=4096');}catch(e){}"));
    // Its own file is the engine's download: the user is asked before anything is written.
    const QString asked = QStringLiteral("%1:%2 wants to save foreign notes.txt. Save it?").arg(kHost).arg(otherPort);
    QVERIFY(clickElement(screen.get(), QStringLiteral("#foreignFile")));
    ConfirmDialog *question = waitForQuestion(screen.get());
    QVERIFY(question);
    QCOMPARE(questionText(question), asked);
    QCOMPARE(question->findChild<QLabel *>(QStringLiteral("confirmText"))->textFormat(), Qt::PlainText);
    QVERIFY(!screen->downloads()->isDownloading());
    QVERIFY(downloadFolders(m_temp.path()) == folders);
    screen->grab().save(QStringLiteral(ORVANE_GRAB_DIR "/web-download-foreign-question.png"));
    button(question, QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(!screen->findChild<ConfirmDialog *>());
    QCOMPARE(openDialogs(screen.get()), 0);
    QVERIFY(downloadFolders(m_temp.path()) == folders);

    // Allowed, it is downloaded and saved as any other.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#foreignFile")));
    question = waitForQuestion(screen.get());
    QVERIFY(question);
    button(question, QStringLiteral("Save"))->click();
    QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("saveFileDialog"));
    QVERIFY(dialog);
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("foreign notes.txt"));
    const QString chosen = QDir(m_chosen.path()).filePath(QStringLiteral("foreign notes.txt"));
    QVERIFY(choose(dialog, chosen));
    QVERIFY(waitForSnack(screen.get(), QStringLiteral("Saved foreign notes.txt")));
    QCOMPARE(readAll(chosen), QByteArray("written by another site\n"));
    // Nothing of the appliance's was fetched for the other site, and nothing else was said.
    QVERIFY(devbox.requestsFor(QStringLiteral("/dl/out/Photo.PNG")).isEmpty());
    QCOMPARE(snackTexts(screen.get()), QStringList{QStringLiteral("Saved foreign notes.txt")});
}

void TestWebFiles::filesArePutBackIntoTheInput()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/upload")));

    QByteArray photoBytes(300 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < photoBytes.size(); ++i)
        photoBytes[i] = char((i * 7919) >> 3);
    const QString photo = QDir(m_chosen.path()).filePath(QStringLiteral("photo.JPG"));
    QVERIFY(writeFile(photo, photoBytes));
    const QString data = QDir(m_chosen.path()).filePath(QStringLiteral("data.bin"));
    QVERIFY(writeFile(data, QByteArray("\x00\x01\x02 binary", 10)));

    // The picker offers what the input accepts; the file arrives whole, with its name and type, and the
    // page hears "input" then "change".
    struct Case {
        const char *selector;
        QString input;
        QStringList filters;
        QString path;
        QString type;
    };
    const QList<Case> cases{
        {"#imageInput",
         QStringLiteral("imageInput"),
         {QStringLiteral("Supported files (*.png *.jpg *.jpeg *.webp *.gif *.mp3)")},
         photo,
         QStringLiteral("image/jpeg")},
        // Fields without an upload endpoint: put back all the same.
        {"#fieldsOnly", QStringLiteral("fieldsOnly"), {}, data, QStringLiteral("application/octet-stream")},
    };
    for (qsizetype index = 0; index < cases.size(); ++index) {
        const Case &c = cases.at(index);
        QVERIFY2(clickElement(screen.get(), QString::fromLatin1(c.selector)), c.selector);
        QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("openFileDialog"));
        QVERIFY2(dialog, c.selector);
        if (!c.filters.isEmpty())
            QCOMPARE(dialog->nameFilters(), c.filters);
        else
            QCOMPARE(dialog->nameFilters().size(), 1); // the dialog's own "All files"
        QVERIFY(choose(dialog, c.path));
        QTRY_VERIFY_WITH_TIMEOUT(logEntries(screen.get(), QStringLiteral("change")).size() == index + 1, 30000);
        const QList<QJsonObject> inputs = logEntries(screen.get(), QStringLiteral("input"));
        const QJsonObject change = logEntries(screen.get(), QStringLiteral("change")).constLast();
        QCOMPARE(inputs.size(), index + 1);
        QCOMPARE(change[QStringLiteral("input")].toString(), c.input);
        QCOMPARE(change[QStringLiteral("name")].toString(), QFileInfo(c.path).fileName());
        QCOMPARE(change[QStringLiteral("type")].toString(), c.type);
        js(screen.get(),
           QStringLiteral("window.readBack=null;var reader=new FileReader();"
                          "reader.onload=function(){window.readBack=reader.result.split(',')[1]||'';};"
                          "reader.readAsDataURL(document.getElementById('%1').files[0]);")
               .arg(c.input));
        QVariant base64;
        QTRY_VERIFY((base64 = js(screen.get(), QStringLiteral("window.readBack"))).typeId() == QMetaType::QString);
        QCOMPARE(QByteArray::fromBase64(base64.toString().toLatin1()), readAll(c.path));
        QTRY_VERIFY(!screen->uploads()->isUploading());
    }

    // A label opens the picker too; cancelling leaves the input as it was. A second input clicked while
    // the picker is open does nothing, and the view's own chooser never opens.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#modelLabel")));
    QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("openFileDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Supported files (*.gguf *.safetensors)")});
    // The page posts an alert after the click: it arrives after the click's request has been handled.
    js(screen.get(), QStringLiteral("document.getElementById('plainInput').click(); alert('clicked')"));
    AlertDialog *clicked = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((clicked = screen->findChild<AlertDialog *>()), 10000);
    QCOMPARE(clicked->findChild<QLabel *>(QStringLiteral("alertText"))->text(), QStringLiteral("clicked"));
    QCOMPARE(openDialogs(screen.get()), 1);
    clicked->accept();
    dialog->reject();
    QTRY_VERIFY(!screen->uploads()->isUploading());
    QCOMPARE(js(screen.get(), QStringLiteral("document.getElementById('modelPick').files.length")).toInt(), 0);
    QCOMPARE(js(screen.get(), QStringLiteral("document.getElementById('plainInput').files.length")).toInt(), 0);
    QVERIFY(snackTexts(screen.get()).isEmpty());

    // Past the bound for putting a file back, a message instead of the memory it would take.
    const QString huge = QDir(m_chosen.path()).filePath(QStringLiteral("huge.bin"));
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(WebUploads::kPutBackLimitBytes + 1));
    }
    QVERIFY(clickElement(screen.get(), QStringLiteral("#plainInput")));
    dialog = waitForDialog(screen.get(), QStringLiteral("openFileDialog"));
    QVERIFY(dialog);
    QVERIFY(choose(dialog, huge));
    QVERIFY(waitForSnack(screen.get(), QStringLiteral("Upload failed: the file is larger than 100 MiB")));
    QCOMPARE(js(screen.get(), QStringLiteral("document.getElementById('plainInput').files.length")).toInt(), 0);
}

void TestWebFiles::stagedUploadOfALargeFile_data()
{
    QTest::addColumn<QString>("prepare"); // run in the page while the picker is open
    QTest::addColumn<bool>("handedOver");

    // The page's own drag listeners, on its window and in a frame laid over the whole page, count
    // what they see of the hand-over: nothing.
    QTest::newRow("handed over whole, unseen by the page") << QStringLiteral(R"(window.__pageSawDrag=0;
['dragenter','dragover','drop'].forEach(function(t){window.addEventListener(t,function(){window.__pageSawDrag++;},true);});
var frame=document.createElement('iframe');frame.id='overlayFrame';frame.srcdoc='<body>over the page</body>';
frame.style.cssText='position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483646;border:0';
frame.onload=function(){['dragenter','dragover','drop'].forEach(function(t){
frame.contentWindow.addEventListener(t,function(){window.__pageSawDrag++;},true);});window.__frameReady=true;};
document.body.appendChild(frame);)") << true;
    // A page that never lets the hand-over arm gets the file in chunks of 6 MiB, merged every 60 MiB.
    QTest::newRow("in chunks, the page kept the hand-over from arming")
        << QStringLiteral("Object.defineProperty(window,'__ovUpHandOver',{get:function(){return null;},"
                          "set:function(){}});window.__pageSawDrag=0;window.__frameReady=true;")
        << false;
}

void TestWebFiles::stagedUploadOfALargeFile()
{
    QFETCH(QString, prepare);
    QFETCH(bool, handedOver);
    QTemporaryDir uploads;
    START_DEVBOX(devbox, 0, {QStringLiteral("--upload-dir"), uploads.path()});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/upload")));

    // 130 MiB: in chunks, 21 of 6 MiB and one of 4 MiB, merged after the 10th and the 20th.
    constexpr qint64 kSize = 130LL * 1024 * 1024;
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (qint64 i = 0; i < kSize; ++i)
        bytes[i] = char((i >> 12) ^ (i * 31));
    const QString model = QDir(m_chosen.path()).filePath(QStringLiteral("model.gguf"));
    QVERIFY(writeFile(model, bytes));

    QSignalSpy staged(screen->uploads(), &WebUploads::staged);
    QVERIFY(clickElement(screen.get(), QStringLiteral("#modelUpload")));
    QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("openFileDialog"));
    QVERIFY(dialog);
    js(screen.get(), prepare);
    QTRY_VERIFY(js(screen.get(), QStringLiteral("window.__frameReady===true")).toBool());
    QVERIFY(choose(dialog, model));
    QTRY_VERIFY_WITH_TIMEOUT(!logEntries(screen.get(), QStringLiteral("done")).isEmpty(), 240000);

    QCOMPARE(staged.size(), 1);
    const auto staging = staged.at(0).at(0).value<WebUploads::Staging>();
    QCOMPARE(staging.handedOver, handedOver);
    QCOMPARE(staging.chunks, handedOver ? 0 : 22);
    QCOMPARE(staging.merges, handedOver ? 0 : 2);
    QCOMPARE(js(screen.get(), QStringLiteral("window.__pageSawDrag")).toInt(), 0);
    // No cover is left over the page.
    QCOMPARE(js(screen.get(),
                QStringLiteral("document.elementFromPoint(innerWidth/2,innerHeight/2)===null||"
                               "document.elementFromPoint(innerWidth/2,innerHeight/2).style.zIndex"
                               "==='2147483647'"))
                 .toBool(),
             false);

    const QList<QJsonObject> starts = logEntries(screen.get(), QStringLiteral("start"));
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.at(0)[QStringLiteral("name")].toString(), QStringLiteral("model.gguf"));
    QCOMPARE(starts.at(0)[QStringLiteral("url")].toString(), QStringLiteral("/api/upload"));

    // Staging reports 0 to 40 without repeats (in chunks the first being 1, whole at once 40); the
    // browser's sending 40 to 100.
    QList<int> expected;
    for (qint64 sent = 0; sent < kSize;) {
        if (handedOver) {
            expected << 40;
            break;
        }
        sent = std::min(kSize, sent + WebUploads::kChunkBytes);
        const int percent = int(40 * sent / kSize);
        if (expected.isEmpty() || percent > expected.constLast())
            expected << percent;
    }
    QList<int> progress;
    for (const QJsonObject &entry : logEntries(screen.get(), QStringLiteral("progress")))
        progress << entry[QStringLiteral("percent")].toInt();
    QCOMPARE(progress.mid(0, expected.size()), expected);
    QCOMPARE(expected.constFirst(), handedOver ? 40 : 1);
    QCOMPARE(expected.constLast(), 40);
    const QList<int> sending = progress.mid(expected.size());
    QVERIFY(!sending.isEmpty());
    QVERIFY(std::is_sorted(sending.cbegin(), sending.cend()));
    QVERIFY(sending.constFirst() >= 40 && sending.constLast() == 100);

    const QJsonObject done = logEntries(screen.get(), QStringLiteral("done")).constFirst();
    QVERIFY(done[QStringLiteral("ok")].toBool());
    const QJsonObject answer = QJsonDocument::fromJson(done[QStringLiteral("text")].toString().toUtf8()).object();
    // Pairs without one "=", or naming no element, are left out.
    QCOMPARE(answer[QStringLiteral("fields")].toObject(),
             (QJsonObject{{QStringLiteral("name"), QStringLiteral("tiny model")},
                          {QStringLiteral("kind"), QStringLiteral("llm")}}));
    const QJsonObject file = answer[QStringLiteral("files")].toArray().at(0).toObject();
    QCOMPARE(file[QStringLiteral("field")].toString(), QStringLiteral("model"));
    QCOMPARE(file[QStringLiteral("name")].toString(), QStringLiteral("model.gguf"));
    QCOMPARE(file[QStringLiteral("size")].toInteger(), kSize);
    QVERIFY(readAll(file[QStringLiteral("stored")].toString()) == bytes);
    QVERIFY(snackTexts(screen.get()).isEmpty());
}

void TestWebFiles::stagedUploadEdgesAndFailures()
{
    START_DEVBOX(devbox, 0, {});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/upload")));
    const QString empty = QDir(m_chosen.path()).filePath(QStringLiteral("empty.gguf"));
    QVERIFY(writeFile(empty, {}));
    const QString small = QDir(m_chosen.path()).filePath(QStringLiteral("small.gguf"));
    QVERIFY(writeFile(small, QByteArray(5000, 'x')));

    // A zero-byte file: no staging progress, an empty file part, only the file field.
    QVERIFY(clickElement(screen.get(), QStringLiteral("#bareUpload")));
    QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("openFileDialog"));
    QVERIFY(dialog);
    QVERIFY(choose(dialog, empty));
    QTRY_VERIFY_WITH_TIMEOUT(logEntries(screen.get(), QStringLiteral("done")).size() == 1, 30000);
    for (const QJsonObject &entry : logEntries(screen.get(), QStringLiteral("progress")))
        QVERIFY(entry[QStringLiteral("percent")].toInt() >= 40);
    const QJsonObject answer =
        QJsonDocument::fromJson(
            logEntries(screen.get(), QStringLiteral("done")).at(0)[QStringLiteral("text")].toString().toUtf8())
            .object();
    QVERIFY(answer[QStringLiteral("fields")].toObject().isEmpty());
    const QJsonObject file = answer[QStringLiteral("files")].toArray().at(0).toObject();
    QCOMPARE(file[QStringLiteral("field")].toString(), QStringLiteral("model_file"));
    QCOMPARE(file[QStringLiteral("size")].toInteger(), 0);
    QTRY_VERIFY(!screen->uploads()->isUploading());

    // The three ways the page's request fails, each said with its status.
    struct Case {
        const char *label;
        QString prepare; // run in the page first
        const char *selector;
        QString message;
        bool doneCalled;
    };
    const QList<Case> failures{
        {"status outside 2xx", QString(), "#failingUpload", QStringLiteral("Upload failed (507)"), true},
        {"network failure",
         QStringLiteral("document.getElementById('bareUpload').setAttribute('data-ov-upload','http://127.0.0.1:9/x')"),
         "#bareUpload", QStringLiteral("Upload failed (0)"), true},
        {"the last script throws", QStringLiteral("window.FormData=function(){throw new Error('no forms here');}"),
         "#bareUpload", QStringLiteral("Upload failed (-1)"), false},
    };
    for (const Case &c : failures) {
        if (!c.prepare.isEmpty())
            js(screen.get(), c.prepare);
        const qsizetype doneBefore = logEntries(screen.get(), QStringLiteral("done")).size();
        QVERIFY2(clickElement(screen.get(), QString::fromLatin1(c.selector)), c.label);
        dialog = waitForDialog(screen.get(), QStringLiteral("openFileDialog"));
        QVERIFY2(dialog, c.label);
        QVERIFY(choose(dialog, small));
        QVERIFY2(waitForSnack(screen.get(), c.message), qPrintable(snackTexts(screen.get()).join(u'|')));
        const QList<QJsonObject> done = logEntries(screen.get(), QStringLiteral("done"));
        QCOMPARE(done.size(), doneBefore + (c.doneCalled ? 1 : 0));
        if (c.doneCalled)
            QVERIFY(!done.constLast()[QStringLiteral("ok")].toBool());
        QTRY_VERIFY(!screen->uploads()->isUploading());
    }
}

void TestWebFiles::leavingDuringAStagedUpload_data()
{
    QTest::addColumn<bool>("otherSite");
    QTest::newRow("to another page of the appliance") << false;
    QTest::newRow("to another site") << true;
}

void TestWebFiles::leavingDuringAStagedUpload()
{
    QFETCH(bool, otherSite);
    const int otherPort = DevboxProcess::unusedPort();
    START_DEVBOX(devbox, 0, {QStringLiteral("--other-origin-port"), QString::number(otherPort)});
    OPEN_SHELL(devbox.port());
    QVERIFY(openSignedIn(screen.get(), completed, QStringLiteral("/upload")));
    // 96 MiB in chunks of 6 MiB: the page goes elsewhere while they are handed in.
    constexpr qint64 kSize = 96LL * 1024 * 1024;
    const QString model = QDir(m_chosen.path()).filePath(QStringLiteral("leaving.gguf"));
    {
        QFile file(model);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(kSize));
    }
    QSignalSpy staged(screen->uploads(), &WebUploads::staged);
    QVERIFY(clickElement(screen.get(), QStringLiteral("#modelUpload")));
    QFileDialog *dialog = waitForDialog(screen.get(), QStringLiteral("openFileDialog"));
    QVERIFY(dialog);
    js(screen.get(),
       QStringLiteral("Object.defineProperty(window,'__ovUpHandOver',{get:function(){return null;},"
                      "set:function(){}});"));
    QVERIFY(choose(dialog, model));
    QVERIFY(waitLive([&] { return logEntries(screen.get(), QStringLiteral("progress")).size() >= 1; }, 60000));

    const int pages = int(completed.size());
    const QString target =
        otherSite ? QStringLiteral("http://%1:%2/").arg(kHost).arg(otherPort) : QStringLiteral("/try");
    js(screen.get(), QStringLiteral("location.href='%1'").arg(target));
    QVERIFY(waitForPage(screen.get(), completed, pages + 1));
    // The upload ends with the page it was for: nothing sent, nothing said, nothing left in the new page.
    QVERIFY(waitLive([&] { return !screen->uploads()->isUploading(); }, 60000));
    QCOMPARE(staged.size(), 0);
    QVERIFY(devbox.requestsFor(QStringLiteral("/api/upload")).isEmpty());
    QVERIFY2(snackTexts(screen.get()).isEmpty(), qPrintable(snackTexts(screen.get()).join(u'|')));
    QCOMPARE(js(screen.get(), QStringLiteral("typeof window.__ovUpParts+'/'+typeof window.__ovUpBlobs")).toString(),
             QStringLiteral("undefined/undefined"));

    // The shell takes the next upload as usual.
    if (otherSite)
        QVERIFY(navigate(screen.get(), completed, QStringLiteral("history.back()")));
    else
        QVERIFY(navigate(screen.get(), completed, QStringLiteral("location.href='/upload'")));
    QCOMPARE(pathOf(screen->page()), QStringLiteral("/upload"));
    const QString small = QDir(m_chosen.path()).filePath(QStringLiteral("small.gguf"));
    QVERIFY(writeFile(small, QByteArray(5000, 'x')));
    QVERIFY(clickElement(screen.get(), QStringLiteral("#bareUpload")));
    dialog = waitForDialog(screen.get(), QStringLiteral("openFileDialog"));
    QVERIFY(dialog);
    QVERIFY(choose(dialog, small));
    QVERIFY(waitLive([&] { return logEntries(screen.get(), QStringLiteral("done")).size() == 1; }, 30000));
    QVERIFY(logEntries(screen.get(), QStringLiteral("done")).at(0)[QStringLiteral("ok")].toBool());
}

QTEST_MAIN(TestWebFiles)
#include "test_web_files.moc"
