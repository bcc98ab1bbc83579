#include "WebDownloads.h"

#include "services/OvHttp.h"
#include "services/web/bridge/PageOrigin.h"
#include "services/web/bridge/PendingFetches.h"
#include "services/web/files/FileJobs.h"
#include "services/web/files/FileNames.h"
#include "ui/FileDialogs.h"
#include "ui/Snack.h"

#include <QDir>
#include <QFile>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>

#include <QCoroSignal>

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
    if (m_downloading)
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
    // Named arguments (CONTRIBUTING: no braced temporaries in a co_await).
    const OvHttp::Query noQuery;
    const OvRequestOptions options{.owner = m_screen.data(), .maxBytes = kLimitBytes};
    const OvReply reply = co_await OvHttp::get(m_server, path, noQuery, kTimeout, options);
    if (!self)
        co_return;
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
        if (written)
            co_await deliverFile(*written.value, name);
        else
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
    if (request->isSavePageDownload()) {
        request->cancel();
        return;
    }
    if (m_downloading) {
        // Only the link handed over goes on (its request names the address it arrived at, after any
        // redirect); anything else is refused, as a second link is.
        if (!m_handingToEngine) {
            request->cancel();
            return;
        }
        m_handingToEngine = false;
    }
    saveEngineDownload(request);
}

bool WebDownloads::handToEngine(const QUrl &link)
{
    if (!m_page || !bridge::sameOrigin(m_server.url(), m_page->url()))
        return false;
    // The same address the page fetched: the link's path and query on the document's own origin.
    m_handingToEngine = true;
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
    // beginning, or keep it interrupted without finishing.
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, &WebDownloads::engineDownloadUpdated);
    connect(request, &QWebEngineDownloadRequest::interruptReasonChanged, this, &WebDownloads::engineDownloadUpdated);
    while (request && !request->isFinished() && request->interruptReason() == QWebEngineDownloadRequest::NoReason)
        co_await qCoro(this, &WebDownloads::engineDownloadUpdated);
    if (!self)
        co_return;
    const QString interruption = request ? request->interruptReasonString() : QString();
    if (request && !request->isFinished())
        request->cancel();
    QString error;
    if (!request || request->state() != QWebEngineDownloadRequest::DownloadCompleted) {
        error = interruption.isEmpty() ? QStringLiteral("cancelled") : interruption;
        QFile::remove(path + QStringLiteral(".part"));
    } else if (!QFile::rename(path + QStringLiteral(".part"), path)) {
        error = QStringLiteral("Could not write %1").arg(name);
    }
    m_engineDownload.clear();
    if (error.isEmpty() && m_screen)
        co_await deliverFile(path, name);
    if (!self || !m_screen)
        co_return;
    if (!error.isEmpty())
        showMessage(QStringLiteral("Download failed: %1").arg(error));
    finish();
}

QCoro::Task<> WebDownloads::deliverFile(QString file, QString name)
{
    QPointer self(this);
    const std::optional<QString> chosen = co_await filedialogs::saveFile(m_screen, name);
    if (!self || !chosen)
        co_return;
    const filejobs::Result<bool> copied = co_await filejobs::copyFile(file, *chosen);
    if (!self)
        co_return;
    // The message names the suggested file, whatever the user typed.
    showMessage(copied ? QStringLiteral("Saved %1").arg(name)
                       : QStringLiteral("Download failed: %1").arg(copied.error));
}

void WebDownloads::begin(const QString &name)
{
    m_downloading = true;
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
