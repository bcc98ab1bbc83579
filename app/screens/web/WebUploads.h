#pragma once

#include "models/OrvaneServer.h"
#include "services/web/bridge/PageMessage.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

class QWebEnginePage;
class QWidget;

// Answers the page's file inputs with the system's file picker and hands the picked file into the page:
// ordinary inputs get the file put back as if chosen there; inputs that name an upload endpoint get it
// handed over whole as a file the engine reads from disk (or, where that cannot land, staged into the
// page in chunks) and posted from there, with progress for the page's own callbacks.
class WebUploads : public QObject {
    Q_OBJECT
public:
    // Put back whole into an input: the file sits in memory as bytes and as base64 on the way.
    static constexpr qint64 kPutBackLimitBytes = 100LL * 1024 * 1024;
    // Passed into the page as base64 text in pieces of this many characters.
    static constexpr qsizetype kPieceChars = 262144;
    // Staged in chunks of 6 MiB, merged into one blob in the page every 60 MiB.
    static constexpr qint64 kChunkBytes = 6LL * 1024 * 1024;
    static constexpr qint64 kMergeBytes = 10 * kChunkBytes;

    // What one staged upload handed the page: the file itself, backed by the file on disk, or else
    // chunks staged and merges of staged chunks.
    struct Staging {
        bool handedOver = false;
        int chunks = 0;
        int merges = 0;
    };

    WebUploads(const OrvaneServer &server, QWebEnginePage *page, QWidget *screen);

    // A pick or the handing over of a picked file is under way.
    bool isUploading() const { return m_uploading; }

    QCoro::Task<> handleUpload(bridge::OVUpload request);

signals:
    // A staged upload's last script was handed to the page.
    void staged(WebUploads::Staging staging);

private:
    QCoro::Task<> injectUploadedFile(QByteArray bytes, QString name, QString mediaType);
    // The reason it failed, or nothing.
    QCoro::Task<std::optional<QString>> stageAndUploadViaPage(QString path, QString uploadUrl, QString fileField,
                                                              QMap<QString, QString> fields);
    // Hands the file to the page whole, as the engine's own file object; false when the page did not
    // take it that way (the chunks then carry it).
    QCoro::Task<bool> handOverFile(QString path, qint64 size);
    // Runs one of the upload scripts; true when it did its work in the appliance's document.
    QCoro::Task<bool> run(QString script);

    const OrvaneServer m_server;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWidget> m_screen;
    bool m_uploading = false;
    int m_documents = 0; // documents the page has started loading

};
