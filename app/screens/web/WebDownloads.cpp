#include "WebDownloads.h"

#include "Theme.h"
#include "services/Clock.h"
#include "services/OvHttp.h"
#include "services/web/bridge/PageOrigin.h"
#include "services/web/bridge/PendingFetches.h"
#include "services/web/files/FileJobs.h"
#include "services/web/files/FileNames.h"
#include "ui/ConfirmDialog.h"
#include "ui/FileDialogs.h"
#include "ui/Snack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>

#include <QCoroSignal>

namespace {

// The site as the user tells it apart from the appliance: its host, and its port when it names one
// (the same host on another port is another site).
QString siteName(const QUrl &url)
{
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

} // namespace

WebDownloads::WebDownloads(const OrvaneServer &server, QWebEnginePage *page, QWidget *screen)
    : QObject(screen)
    , m_server(server)
    , m_page(page)
    , m_screen(screen)
{
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this, &WebDownloads::onDownloadRequested);
}

WebDownloads::~WebDownloads()
{
    // A download of the engine's own would go on writing for a page that is gone.
    if (m_engineDownload && !m_engineDownload->isFinished())
        m_engineDownload->cancel();
}

QCoro::Task<> WebDownloads::handleDownload(QUrl url)
{
    if (m_downloading || m_asking)
        co_return;
    QPointer self(this);
    begin(filenames::fileNameForUri(url));

    // The page fetches the path from the document it shows, with its session; the link's own scheme,
    // host and port are not used.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (url.hasQuery())
        path += u'?' + url.query(QUrl::FullyEncoded);
    // Its own owner, so that cancel() can give up on it; the screen's end does too (it owns the owner).
    m_routeOwner = new QObject(m_screen);
    // Named arguments (CONTRIBUTING: no braced temporaries in a co_await).
    const OvHttp::Query noQuery;
    const OvRequestOptions options{.owner = m_routeOwner.data(), .maxBytes = kLimitBytes};
    const OvReply reply = co_await OvHttp::get(m_server, path, noQuery, kTimeout, options);
    // Reached only while the owner lives, and with it the screen and this object.
    delete m_routeOwner.data();
    QString error;
    if (!reply && reply.error().kind == OvError::Kind::TooLarge && handToEngine(url)) {
        co_return; // the engine's download takes it from here, overlay and all
    } else if (!reply) {
        error = reply.error().text;
    } else if (reply->status != 200) {
        error = OvError::status(reply->status).text;
    } else {
        const QByteArray disposition = reply->header("content-disposition");
        const QString suggested =
            filenames::fileNameFromDisposition(
                disposition.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(disposition)))
                .value_or(filenames::fileNameForUri(url));
        const QString name = filenames::safeFileName(suggested);
        setName(name);
        const filejobs::Result<QString> written = co_await filejobs::writeDownload(name, reply->body);
        if (!self || !m_screen)
            co_return; // the file stays in the temporary folder
        if (written && m_cancelled)
            co_await filejobs::removeDownloadFolder(QFileInfo(*written.value).absolutePath());
        else if (written)
            co_await deliverFile(*written.value, name);
        else if (!m_cancelled)
            error = written.error;
    }
    if (!self || !m_screen)
        co_return;
    if (!error.isEmpty())
        showMessage(QStringLiteral("Download failed: %1").arg(error));
    finish();
}

void WebDownloads::onDownloadRequested(QWebEngineDownloadRequest *request)
{
    if (request->page() != m_page || request->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    if (request->isSavePageDownload() || m_handOver == HandOver::Refused) {
        // A link handed over and cancelled before the engine's request came: that request ends here.
        if (m_handOver == HandOver::Refused)
            m_handOver = HandOver::None;
        request->cancel();
        return;
    }
    if (m_downloading || m_asking) {
        // Only the link handed over goes on (its request names the address it arrived at, after any
        // redirect); anything else is refused, as a second link is.
        if (m_handOver != HandOver::Expected) {
            request->cancel();
            return;
        }
        m_handOver = HandOver::None;
        saveEngineDownload(request);
        return;
    }
    // Another site's download is not written before the user allows it: the request cannot wait for
    // an answer (the engine drops one not accepted at once), so it is refused now and made again.
    const QString host = foreignHost(request->url());
    const bool allowed = !m_allowed.isEmpty() && request->url() == m_allowed;
    m_allowed.clear();
    if (!host.isEmpty() && !allowed) {
        const QUrl url = request->url();
        const QString name = filenames::safeFileName(request->downloadFileName());
        request->cancel();
        askForForeignDownload(url, host, name);
        return;
    }
    saveEngineDownload(request);
}

QString WebDownloads::foreignHost(const QUrl &url) const
{
    const QUrl appliance = m_server.url();
    const QUrl document = m_page ? m_page->url() : QUrl();
    if (!bridge::sameOrigin(appliance, document))
        return document.host().isEmpty() ? QStringLiteral("Another page") : siteName(document);
    // The appliance's own document may still start another site's download (a frame, a link).
    const QUrl source = url.scheme() == QLatin1String("blob") ? QUrl(url.path()) : url;
    const bool web = source.scheme() == QLatin1String("http") || source.scheme() == QLatin1String("https");
    if (web && !bridge::sameOrigin(appliance, source))
        return siteName(source);
    return {};
}

QCoro::Task<> WebDownloads::askForForeignDownload(QUrl url, QString host, QString name)
{
    if (!m_screen)
        co_return;
    QPointer self(this);
    m_asking = true;
    // Named first (CONTRIBUTING: no temporaries in a co_await).
    QWidget *const parent = m_screen.data();
    const QString title = QStringLiteral("Save a file?");
    const QString text = QStringLiteral("%1 wants to save %2. Save it?").arg(host, name);
    const QString confirm = QStringLiteral("Save");
    const QColor colour = theme::kAccent;
    const bool save = co_await ConfirmDialog::ask(parent, title, text, confirm, colour);
    if (!self)
        co_return;
    m_asking = false;
    if (!save || !m_page || m_downloading)
        co_return;
    m_allowed = url;
    m_page->download(url, name);
}

bool WebDownloads::handToEngine(const QUrl &link)
{
    if (!m_page || !bridge::sameOrigin(m_server.url(), m_page->url()))
        return false;
    // The same address the page fetched: the link's path and query on the document's own origin.
    m_handOver = HandOver::Expected;
    m_page->download(m_page->url().resolved(QUrl(bridge::PendingFetches::requestPath(link))));
    return true;
}

QCoro::Task<> WebDownloads::saveEngineDownload(QPointer<QWebEngineDownloadRequest> request)
{
    QPointer self(this);
    const QString name = filenames::safeFileName(request->downloadFileName());
    begin(name);
    const filejobs::Result<QString> folder = filejobs::makeDownloadFolder();
    if (!folder) {
        request->cancel();
        showMessage(QStringLiteral("Download failed: %1").arg(folder.error));
        finish();
        co_return;
    }
    // Written under a ".part" name; only a complete file takes its own.
    const QString path = QDir(*folder.value).filePath(name);
    m_engineDownload = request;
    request->setDownloadDirectory(*folder.value);
    request->setDownloadFileName(name + QStringLiteral(".part"));
    request->accept();
    // A download that breaks off ends here: the engine would otherwise start it again from the
    // beginning, or keep it interrupted without finishing. So does one that stops sending.
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, &WebDownloads::engineDownloadUpdated);
    connect(request, &QWebEngineDownloadRequest::interruptReasonChanged, this, &WebDownloads::engineDownloadUpdated);
    const std::unique_ptr<ClockTimer> watchdog(appclock::clock().newTimer());
    watchdog->setSingleShot(true);
    bool stalled = false;
    connect(watchdog.get(), &ClockTimer::timeout, this, [this, &stalled] {
        stalled = true;
        emit engineDownloadUpdated();
    });
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, watchdog.get(),
            [timer = watchdog.get()] { timer->start(kStallLimit); });
    watchdog->start(kStallLimit);
    while (request && !request->isFinished() && request->interruptReason() == QWebEngineDownloadRequest::NoReason
           && !stalled && !m_cancelled) {
        // One waker per wait: the engine's signals come in bursts, and an awaited signal resumes
        // through a queued call; calls still queued when the waker goes are dropped with it.
        QTimer waker;
        waker.setSingleShot(true);
        connect(this, &WebDownloads::engineDownloadUpdated, &waker, [&waker] { waker.start(0); });
        co_await qCoro(&waker, &QTimer::timeout);
    }
    if (!self)
        co_return;
    watchdog->stop();
    const QString interruption = request ? request->interruptReasonString() : QString();
    if (request && !request->isFinished())
        request->cancel();
    QString error;
    if (!request || request->state() != QWebEngineDownloadRequest::DownloadCompleted || m_cancelled) {
        if (stalled)
            error = QStringLiteral("the appliance stopped sending");
        else if (!m_cancelled)
            error = interruption.isEmpty() ? QStringLiteral("cancelled") : interruption;
        // The engine removes what it wrote as it cancels; the folder goes with anything left.
        QFile::remove(path + QStringLiteral(".part"));
        co_await filejobs::removeDownloadFolder(*folder.value);
    } else if (!QFile::rename(path + QStringLiteral(".part"), path)) {
        error = QStringLiteral("Could not write %1").arg(name);
    }
    if (!self)
        co_return;
    m_engineDownload.clear();
    if (error.isEmpty() && !m_cancelled && m_screen)
        co_await deliverFile(path, name);
    if (!self || !m_screen)
        co_return;
    if (!error.isEmpty())
        showMessage(QStringLiteral("Download failed: %1").arg(error));
    finish();
}

void WebDownloads::cancel()
{
    if (!m_downloading || m_cancelled)
        return;
    m_cancelled = true;
    if (m_engineDownload) {
        // saveEngineDownload() sees it, removes what was written and ends the download.
        m_engineDownload->cancel();
        emit engineDownloadUpdated();
        return;
    }
    if (m_handOver == HandOver::Expected) {
        m_handOver = HandOver::Refused;
        finish();
    } else if (m_routeOwner) {
        // The page's request is given up; handleDownload() ends there without writing anything.
        delete m_routeOwner.data();
        finish();
    }
    // Otherwise the file is being written: handleDownload() removes it once it is.
}

QCoro::Task<> WebDownloads::deliverFile(QString file, QString name)
{
    QPointer self(this);
    const std::optional<QString> chosen = co_await filedialogs::saveFile(m_screen, name);
    if (!self || !chosen)
        co_return;
    const filejobs::Result<bool> copied = co_await filejobs::copyFile(file, *chosen);
    if (copied)
        co_await filejobs::removeDownloadFolder(QFileInfo(file).absolutePath());
    if (!self)
        co_return;
    // The message names the suggested file, whatever the user typed.
    showMessage(copied ? QStringLiteral("Saved %1").arg(name)
                       : QStringLiteral("Download failed: %1").arg(copied.error));
}

void WebDownloads::begin(const QString &name)
{
    m_downloading = true;
    m_cancelled = false;
    m_downloadName = name;
    emit changed();
}

void WebDownloads::setName(const QString &name)
{
    m_downloadName = name;
    emit changed();
}

void WebDownloads::finish()
{
    m_downloading = false;
    emit changed();
}

void WebDownloads::showMessage(const QString &text)
{
    if (m_screen)
        snack::show(m_screen, text);
}
