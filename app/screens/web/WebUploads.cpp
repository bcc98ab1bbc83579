#include "WebUploads.h"

#include "ApplianceScript.h"
#include "FileHandOver.h"

#include "services/bridge/PageOrigin.h"
#include "services/files/FileJobs.h"
#include "services/files/FileNames.h"
#include "services/files/UploadScripts.h"
#include "services/files/UploadTypes.h"
#include "ui/FileDialogs.h"
#include "ui/Snack.h"

#include <QFileInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

WebUploads::WebUploads(const OrvaneServer &server, QWebEnginePage *page, QWidget *screen)
    : QObject(screen)
    , m_server(server)
    , m_page(page)
    , m_screen(screen)
{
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
        error = co_await stageAndUploadViaPage(*picked, request.uploadUrl, request.fileField, request.fields);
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
    const QUrl appliance = m_server.url();
    QString base64 = QString::fromLatin1(bytes.toBase64());
    bytes = QByteArray();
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
        script = uploadscripts::stageChunk(appliance, *chunk.value);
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
