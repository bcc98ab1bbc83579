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
// keep it. One download at a time; a link clicked meanwhile does nothing. A link's file too large for
// one answer through the page is handed to the engine's own download (the page's cookies, written to
// disk as it comes) instead of failing. The user can stop either kind; an engine download that
// receives nothing for kStallLimit fails; one that another site's document starts asks the user first.
class WebDownloads : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kTimeout{300};
    // Most a link's file may hold in one answer through the page; a larger one goes to the engine.
    static constexpr qint64 kLimitBytes = 96LL * 1024 * 1024;
    // An engine download that receives nothing for this long has stopped (on the program's clock).
    static constexpr std::chrono::seconds kStallLimit{60};

    // screen: where dialogs and messages appear; the downloads end with it.
    WebDownloads(const OrvaneServer &server, QWebEnginePage *page, QWidget *screen);
    ~WebDownloads() override;

    bool isDownloading() const { return m_downloading; }
    // The name shown while downloading: the link's, then the file's own once it is known.
    QString downloadName() const { return m_downloadName; }

    // A link the page's hook intercepted (absolute URL).
    QCoro::Task<> handleDownload(QUrl url);
    // Stops the running download: the transfer ends, what was written of it is removed, nothing is said.
    void cancel();

signals:
    // isDownloading() or downloadName() changed.
    void changed();
    // The engine's download moved on (finished, broke off, changed state).
    void engineDownloadUpdated();

private:
    void onDownloadRequested(QWebEngineDownloadRequest *request);
    QCoro::Task<> saveEngineDownload(QPointer<QWebEngineDownloadRequest> request);
    // Another site's download, refused for now: asks the user, and downloads it again when allowed.
    QCoro::Task<> askForForeignDownload(QUrl url, QString host, QString name);
    // The host of the site that starts a download of url when that is not the appliance; empty when it is.
    QString foreignHost(const QUrl &url) const;
    // Asks the engine to download path from the document the page shows; false when the page is no
    // longer on the appliance's origin.
    bool handToEngine(const QUrl &link);
    // Asks where to keep the file and copies it there; the file's temporary folder goes once copied.
    QCoro::Task<> deliverFile(QString file, QString name);
    void begin(const QString &name);
    void setName(const QString &name);
    void finish();
    void showMessage(const QString &text);

    const OrvaneServer m_server;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWidget> m_screen;
    QPointer<QWebEngineDownloadRequest> m_engineDownload;
    QPointer<QObject> m_routeOwner; // owns the page's request while it runs; deleting it gives up on it
    // The engine is asked to download a link; its request is the next (Refused: cancelled meanwhile).
    enum class HandOver { None, Expected, Refused } m_handOver = HandOver::None;
    QUrl m_allowed; // another site's download the user allowed; its next request passes
    bool m_cancelled = false;
    bool m_asking = false; // the user is asked about another site's download
    bool m_downloading = false;
    QString m_downloadName;
};
