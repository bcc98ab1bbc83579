#pragma once

#include "models/OrvaneServer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWidget;

// Saves files from the web shell's page: links the page's hook hands over (fetched by the page itself,
// with its session) and downloads the engine starts on its own (attachments, blob: and data: links).
// Each is written to a folder of its own under the temporary folder, then the user chooses where to
// keep it. One download at a time; a link clicked meanwhile does nothing.
class WebDownloads : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kTimeout{300};
    // Most a link's file may hold: what one answer through the page can carry.
    static constexpr qint64 kLimitBytes = 96LL * 1024 * 1024;

    // screen: where dialogs and messages appear; the downloads end with it.
    WebDownloads(const OrvaneServer &server, QWebEnginePage *page, QWidget *screen);
    ~WebDownloads() override;

    bool isDownloading() const { return m_downloading; }
    // The name shown while downloading: the link's, then the file's own once it is known.
    QString downloadName() const { return m_downloadName; }

    // A link the page's hook intercepted (absolute URL).
    QCoro::Task<> handleDownload(QUrl url);

signals:
    // isDownloading() or downloadName() changed.
    void changed();
    // The engine's download moved on (finished, broke off, changed state).
    void engineDownloadUpdated();

private:
    void onDownloadRequested(QWebEngineDownloadRequest *request);
    QCoro::Task<> saveEngineDownload(QPointer<QWebEngineDownloadRequest> request);
    QCoro::Task<> deliverFile(QString file, QString name);
    void begin(const QString &name);
    void setName(const QString &name);
    void finish();
    void showMessage(const QString &text);

    const OrvaneServer m_server;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWidget> m_screen;
    QPointer<QWebEngineDownloadRequest> m_engineDownload;
    bool m_downloading = false;
    QString m_downloadName;
};
