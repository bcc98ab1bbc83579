#include "WebUploads.h"

#include "ApplianceScript.h"
#include "FileHandOver.h"

#include "services/web/bridge/PageOrigin.h"
#include "services/web/files/FileJobs.h"
#include "services/web/files/FileNames.h"
#include "services/web/files/UploadScripts.h"
#include "services/web/files/UploadTypes.h"
#include "ui/FileDialogs.h"
#include "ui/Snack.h"

#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace {

QString base64Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

WebUploads::WebUploads(const OrvaneServer &server, QWebEnginePage *page, QWidget *screen)
    : QObject(screen)
    , m_server(server)
    , m_page(page)
    , m_screen(screen)
{
    // Counts the page's documents: an upload whose page went elsewhere ends without a word.
    connect(page, &QWebEnginePage::loadStarted, this, [this] { ++m_documents; });
}

QCoro::Task<> WebUploads::handleUpload(bridge::OVUpload request)
{
    if (m_uploading)
        co_return;
    m_uploading = true;
    QPointer self(this);
    const QList<uploadtypes::FilterGroup> filter = uploadtypes::typeGroupsFor(request.accept);
    const std::optional<QString> picked = co_await filedialogs::openFile(m_screen, filter);
    if (!self)
        co_return;
    std::optional<QString> error;
    if (picked && !request.uploadUrl.isEmpty()) {
        const int document = m_documents;
        error = co_await stageAndUploadViaPage(*picked, request.uploadUrl, request.fileField, request.fields);
        // The page it was for is gone: the new one knows nothing of it, and nothing is said.
        if (self && m_documents != document)
            error.reset();
    } else if (picked) {
        const QString ownName = QFileInfo(*picked).fileName();
        const filejobs::Result<QByteArray> bytes = co_await filejobs::readWholeFile(*picked, kPutBackLimitBytes);
        if (!self)
            co_return;
        if (bytes) {
            const QString name = filenames::safeFileName(ownName);
            const QString mediaType = uploadtypes::mimeFor(ownName);
            co_await injectUploadedFile(*bytes.value, name, mediaType);
        } else
            error = bytes.error;
    }
    if (!self)
        co_return;
    if (error && m_screen)
        snack::show(m_screen, QStringLiteral("Upload failed: %1").arg(*error));
    m_uploading = false;
}

QCoro::Task<> WebUploads::injectUploadedFile(QByteArray bytes, QString name, QString mediaType)
{
    QPointer self(this);
    const QUrl appliance = m_server.url();
    // Up to 100 MiB of file: encoded on a worker thread, the window stays responsive.
    QFuture<QString> encoding = QtConcurrent::run(base64Text, bytes);
    bytes = QByteArray(); // the job holds its own reference
    QString base64 = co_await encoding;
    if (!self)
        co_return;
    // A script that fails ends the hand-over silently; the input keeps what it had.
    QString script = uploadscripts::clearBuffer(appliance);
    if (!co_await run(script))
        co_return;
    for (qsizetype from = 0; from < base64.size(); from += kPieceChars) {
        script = uploadscripts::appendToBuffer(appliance, base64.mid(from, kPieceChars));
        if (!co_await run(script))
            co_return;
    }
    base64.clear();
    script = uploadscripts::injectFile(appliance, name, mediaType);
    co_await run(script);
}

QCoro::Task<std::optional<QString>> WebUploads::stageAndUploadViaPage(QString path, QString uploadUrl,
                                                                      QString fileField, QMap<QString, QString> fields)
{
    QPointer self(this);
    const QUrl appliance = m_server.url();
    const QString name = filenames::safeLocalFileName(path);
    const QString scriptFailed = QStringLiteral("the page did not take the file");
    QString script = uploadscripts::startStaging(appliance, uploadUrl, name);
    if (!co_await run(script))
        co_return scriptFailed;
    const filejobs::Result<qint64> length = filejobs::fileSize(path);
    if (!length)
        co_return length.error;
    Staging staging;
    // A file handed over whole is in the page at once: staging is done in one step. An empty file
    // has nothing to hand over and reports no staging.
    if (*length.value > 0) {
        staging.handedOver = co_await handOverFile(path, *length.value);
        if (!self)
            co_return std::nullopt;
    }
    if (staging.handedOver) {
        script = uploadscripts::reportProgress(appliance, uploadUrl, 40);
        if (!co_await run(script))
            co_return scriptFailed;
    }
    qint64 sent = 0;
    qint64 pending = 0;
    int last = -1;
    while (!staging.handedOver) {
        const filejobs::Result<QByteArray> chunk = co_await filejobs::readChunk(path, sent, kChunkBytes);
        if (!self)
            co_return std::nullopt;
        if (!chunk)
            co_return chunk.error;
        if (chunk.value->isEmpty())
            break;
        // A 6 MiB chunk becomes an 8 MiB script: built on a worker thread.
        QFuture<QString> building = QtConcurrent::run(uploadscripts::stageChunk, appliance, *chunk.value);
        script = co_await building;
        if (!self)
            co_return std::nullopt;
        if (!co_await run(script))
            co_return scriptFailed;
        ++staging.chunks;
        pending += chunk.value->size();
        if (pending >= kMergeBytes) {
            script = uploadscripts::mergeChunks(appliance);
            if (!co_await run(script))
                co_return scriptFailed;
            ++staging.merges;
            pending = 0;
        }
        sent += chunk.value->size();
        const int percent = *length.value > 0 ? int(40 * sent / *length.value) : 0;
        if (percent > last) {
            script = uploadscripts::reportProgress(appliance, uploadUrl, percent);
            if (!co_await run(script))
                co_return scriptFailed;
            last = percent;
        }
    }
    script = uploadscripts::sendStaged(appliance, fields, fileField, name, uploadUrl);
    if (!co_await run(script))
        co_return scriptFailed;
    if (self)
        emit staged(staging);
    co_return std::nullopt;
}

QCoro::Task<bool> WebUploads::handOverFile(QString path, qint64 size)
{
    QPointer self(this);
    const QUrl appliance = m_server.url();
    QString script = uploadscripts::armHandOver(appliance, QFileInfo(path).fileName(), size);
    if (!co_await run(script))
        co_return false;
    const QPointer<QWebEngineView> view = m_page ? QWebEngineView::forPage(m_page) : nullptr;
    if (view && bridge::sameOrigin(appliance, m_page->url()))
        filehandover::dropOnView(view, path);
    // The engine turned the event loop while the page answered the drag.
    if (!self)
        co_return false;
    script = uploadscripts::takeHandOver(appliance);
    co_return co_await run(script);
}

QCoro::Task<bool> WebUploads::run(QString script)
{
    // Nothing is handed to a document of another site.
    QPointer self(this);
    const QPointer<QWebEnginePage> page = m_page;
    const QUrl appliance = m_server.url();
    const bridge::GuardedRun run = co_await appliancescript::runOnAppliance(page, appliance, std::move(script));
    // Callers stop at a false: it also tells them the screen went meanwhile.
    co_return self &&run.ran &&run.value.typeId() == QMetaType::Bool &&run.value.toBool();
}
