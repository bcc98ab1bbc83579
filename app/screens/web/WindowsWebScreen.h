#pragma once

#include "TopBar.h"

#include "models/OrvaneServer.h"
#include "services/JobAlerts.h"
#include "services/web/PageFetchRoute.h"
#include "services/web/bridge/PageMessageDispatcher.h"
#include "services/web/bridge/PendingFetches.h"
#include "services/web/bridge/StreamedBody.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class BridgeEndpoint;
class DownloadOverlay;
class PageAlerts;
class PageNoticeLimit;
class QPushButton;
class LoadingBar;
class ProgressRing;
class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineView;
class WebErrorView;
class WebDownloads;
class VoiceCommands;
class WebPage;
class WebUploads;

// The web shell: the appliance's own web application in the embedded web view, and what the page
// cannot do alone around it. It is the root screen while that appliance is in use.
//
// The page talks to it through the page bridge (every message checked for origin, frame, size and
// shape before a handler sees it), and while it is open the app's own requests to the appliance
// run inside the page (the page fetch route), carrying the page's signed-in session.
class WindowsWebScreen : public QWidget, private bridge::PageMessageDispatcher {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPingInterval{3000};
    // How far below the top edge the page starts: room for the collapsed top bar.
    static constexpr int kPageTop = 14;

    // model: the model text of the appliance's identity check; may be empty. limits: what one page
    // message may hold (tests pass smaller ones).
    WindowsWebScreen(const OrvaneServer &server, const QString &model, QWidget *parent = nullptr,
                     const bridge::Limits &limits = {});
    ~WindowsWebScreen() override;

    const OrvaneServer &server() const { return m_server; }
    // The model, or "Orvane Edge" when the check found none.
    QString applianceName() const;

    bool isReady() const { return m_ready; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    bool isOffOrigin() const { return m_offOrigin; }
    bool canGoBack() const { return m_canGoBack; }
    const std::optional<int> &latencyMs() const { return m_latencyMs; }
    bool hasSessionId() const { return m_sessionId && !m_sessionId->isEmpty(); }
    bool sessionRestoreInstalled() const { return m_sessionRestoreInstalled; }
    qsizetype pendingFetchCount() const { return m_pendingFetches.pendingCount(); }
    // Requests whose body the page streams and the screen is taking.
    qsizetype streamingFetchCount() const { return m_streams.size(); }

    QWebEnginePage *page() const;
    QWebEngineView *view() const { return m_view; }
    TopBar *topBar() const { return m_topBar; }
    QPushButton *backPill() const { return m_backPill; }
    // Null until the view has started.
    WebDownloads *downloads() const { return m_downloads; }
    WebUploads *uploads() const { return m_uploads; }
    DownloadOverlay *downloadOverlay() const { return m_downloadOverlay; }
    // The page's alerts, one dialog at a time.
    PageAlerts *alerts() const { return m_alerts; }

    // A menu entry, as the menu runs it.
    void onMenu(TopBar::MenuAction action);

    // "Try again": clears the message and loads the first page once more.
    void retry();
    void reload();
    void goBack();
    // Alt+Left: what the Back pill does while it shows (off the appliance), else a step back in the
    // page's own history when there is one.
    void goBackFromKeyboard();
    // One latency probe, as the timer runs it.
    QCoro::Task<> pingLatency();

signals:
    void readyChanged();
    void loadingChanged(bool loading);
    void errorChanged();
    void offOriginChanged(bool offOrigin);
    void canGoBackChanged(bool canGoBack);
    void latencyChanged();
    // A navigation completed and the scripts that follow it were started.
    void navigationCompleted();
    // The page's session id was read and saved.
    void sessionCaptured();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> initWebview();
    void subscribe();
    void render();
    void layoutPage();
    void setError(std::optional<QString> error);

    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onNavigationCompleted();
    void onUrlChanged(const QUrl &url);
    void updateCanGoBack();
    void onResumed();
    QCoro::Task<> captureSession();

    QCoro::Task<> forget();
    void goToServerSelect();

    QCoro::Task<RouteResponse> webFetch(QString method, QUrl url, std::optional<QByteArray> body, qint64 maxBytes);
    // The bytes of a body the page kept for a request, taken apart from its message.
    QCoro::Task<> takePageBody(qint64 id, qint64 size);
    // The page streams a request's body: start taking it, or take what waits now.
    void streamPageBody(qint64 id);
    // Every stream ends unused (their requests have failed).
    void stopStreams();
    QCoro::Task<> notifyWithFallback(QString title, QString body);

    // The page bridge's handlers.
    void onFetchResult(const bridge::OVFetch &message) override;
    void onDownload(const bridge::OVDownload &message) override;
    void onVoice(const bridge::OVVoice &message) override;
    void onNotify(const bridge::OVNotify &message) override;
    void onUpload(const bridge::OVUpload &message) override;
    void onUploadResult(const bridge::OVUploadResult &message) override;
    void onAlert(const bridge::OVAlert &message) override;
    void onJob(const bridge::OVJob &message) override;

    const OrvaneServer m_server;
    const QString m_model;

    // The view, its page and the bridge; the page is made with the screen, so the engine starts at once.
    WebPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    QWebChannel *m_channel = nullptr;
    BridgeEndpoint *m_endpoint = nullptr;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_started = false; // the start-up sequence succeeded

    bool m_ready = false;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_offOrigin = false;
    bool m_canGoBack = false;
    std::optional<int> m_latencyMs;
    QTimer m_pingTimer;
    std::optional<QString> m_sessionId;
    bool m_sessionRestoreInstalled = false;

    bridge::PendingFetches m_pendingFetches;
    QHash<qint64, std::shared_ptr<bridge::StreamedBody>> m_streams;
    PageFetchRoute::Handle m_route;
    QMetaObject::Connection m_lifecycle;

    JobAlerts m_jobAlerts;
    PageAlerts *m_alerts = nullptr;
    PageNoticeLimit *m_noticeLimit = nullptr;
    WebDownloads *m_downloads = nullptr;
    WebUploads *m_uploads = nullptr;
    std::unique_ptr<VoiceCommands> m_voice;

    QWidget *m_pageArea = nullptr;
    TopBar *m_topBar = nullptr;
    QPushButton *m_backPill = nullptr;
    ProgressRing *m_spinner = nullptr;
    LoadingBar *m_loadingBar = nullptr;
    WebErrorView *m_errorView = nullptr;
    DownloadOverlay *m_downloadOverlay = nullptr;
};
