/*
 * Shows one appliance in an embedded engine view and makes its page the app's channel to it. The
 * constructor builds the widgets and starts initWebview, which makes the page, waits for a saved
 * session id, installs scripts and the web channel, then loads the bootstrap URL; a fetch route
 * lets the app's requests run as scripts in that page. Load, URL and history signals update
 * m_loading, m_error, m_offOrigin and m_canGoBack, and render derives every widget's visibility
 * from those and from m_ready and m_started. Pending fetches all fail when a new document starts
 * or the screen is destroyed.
 */
#include "WindowsWebScreen.h"
#include "ShellShortcuts.h"

#include "ApplianceScript.h"
#include "BridgeEndpoint.h"
#include "DownloadOverlay.h"
#include "PageAlerts.h"
#include "PageBodyTransfer.h"
#include "PageScripts.h"
#include "SessionCapture.h"
#include "ShellMenuActions.h"
#include "VoiceCommands.h"
#include "WebDownloads.h"
#include "WebDropTarget.h"
#include "WebErrorView.h"
#include "WebPage.h"
#include "WebProfile.h"
#include "WebUploads.h"
#include "WheelForwarder.h"
#include "screens/Routes.h"

#include "Platform.h"
#include "Theme.h"
#include "services/Log.h"
#include "services/NotificationService.h"
#include "services/PrefsService.h"
#include "services/music/MusicPlayer.h"
#include "services/web/LatencyProbe.h"
#include "services/web/WebShellUrls.h"
#include "services/web/bridge/FetchScript.h"
#include "services/web/bridge/PageNoticeLimit.h"
#include "services/web/bridge/PageOrigin.h"
#include "ui/AppLifecycle.h"
#include "ui/Icons.h"
#include "ui/LoadingBar.h"
#include "ui/ProgressRing.h"
#include "ui/Snack.h"

#include <QAction>
#include <QPushButton>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <exception>

namespace {

// What the view's start-up failure says, before the reason. The view here is Qt WebEngine on every
// system.
constexpr char kStartFailure[] = "Qt WebEngine failed to start. Ensure the Qt WebEngine runtime is installed.";

// A notice the system could not show stays on screen this long instead.
constexpr int kNoticeFallbackMs = 6000;

// A task that is already finished, with the failed status and no body: what the route answers once
// the screen is gone, so a caller still gets a result.
QCoro::Task<RouteResponse> failedFetch()
{
    co_return RouteResponse{bridge::PendingFetches::kFailedStatus, {}};
}

} // namespace

// Builds the child widgets first, then runs the numbered start-up steps in order, ending with a
// first render that sets each widget's visibility from the initial state.
WindowsWebScreen::WindowsWebScreen(const OrvaneServer &server, const QString &model, QWidget *parent,
                                   const bridge::Limits &limits)
    : QWidget(parent)
    , bridge::PageMessageDispatcher(server.url(), limits)
    , m_server(server)
    , m_model(model)
    , m_pendingFetches(limits)
    , m_jobAlerts(model)
    , m_alerts(new PageAlerts(this))
    , m_noticeLimit(new PageNoticeLimit(this))
{
    setObjectName(QStringLiteral("WindowsWebScreen"));
    setAccessibleName(applianceName());
    setAutoFillBackground(true);
    // The screen's own background is black, matching the page's first frame set in initWebview, so
    // no light area shows around or before the page.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("webPageArea"));
    m_spinner = new ProgressRing(36, theme::kAccent, m_pageArea);
    m_errorView = new WebErrorView(m_pageArea);
    m_errorView->hide();
    connect(m_errorView, &WebErrorView::retryRequested, this, &WindowsWebScreen::retry);
    m_loadingBar = new LoadingBar(theme::kAccent, m_pageArea);
    m_downloadOverlay = new DownloadOverlay(m_pageArea);
    m_downloadOverlay->hide();

    m_topBar = new TopBar(applianceName(), m_server.host(), this);
    connect(m_topBar, &TopBar::actionChosen, this, &WindowsWebScreen::onMenu);
    // The bar is told the latest probe result as it stands, including an empty one when a probe
    // gives no value.
    connect(this, &WindowsWebScreen::latencyChanged, this, [this] { m_topBar->setLatency(m_latencyMs); });

    m_backPill = new QPushButton(icons::icon(icons::Glyph::ArrowBack, theme::kText, 13), QStringLiteral("Back"), this);
    m_backPill->setObjectName(QStringLiteral("backPill"));
    m_backPill->setAccessibleName(QStringLiteral("Back"));
    m_backPill->setIconSize(QSize(13, 13));
    m_backPill->setCursor(Qt::PointingHandCursor);
    m_backPill->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(14,17,26,221); border: 1px solid rgba(255,255,255,0.16);"
        " border-radius: 14px; min-height: 16px; color: #F8FAFC; font-weight: 600; padding: 6px 14px 6px 10px; }"));
    // Sized once from its text and style; layoutPage only moves it afterwards.
    m_backPill->adjustSize();
    m_backPill->hide();
    connect(m_backPill, &QPushButton::clicked, this, &WindowsWebScreen::goBack);
    // A change in the bar's height only moves the back pill; the page area itself always starts at
    // kPageTop.
    connect(m_topBar, &TopBar::heightChanged, this, &WindowsWebScreen::layoutPage);
    shellshortcuts::install(
        this, [this] { reload(); }, [this] { goBackFromKeyboard(); });

    // A getter rather than the pointer: m_page is only made in initWebview, after this line, and
    // the getter reads whatever the member holds when it is called.
    m_voice = std::make_unique<VoiceCommands>(
        m_server.url(), applianceName(), [this]() -> QWebEnginePage * { return m_page; },
        platform::createAudioRecorder(), this);
    m_voice->attachTo(m_topBar);
    // 1. App lifecycle: the page hears that it is visible again.
    m_lifecycle = connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, &WindowsWebScreen::onResumed);
    // 2. The view starts; the spinner shows meanwhile.
    initWebview();
    // 3. The app's requests to the appliance go through this page from now on.
    m_route = PageFetchRoute::install(
        [self = QPointer(this)](QString method, QUrl url, std::optional<QByteArray> body, qint64 maxBytes) {
            // The QPointer makes a route call that arrives after the screen has gone get
            // failedFetch instead of reaching a destroyed screen.
            return self ? self->webFetch(std::move(method), std::move(url), std::move(body), maxBytes) : failedFetch();
        });
    // 4, 5. The latency probe, now and every 3 s, never waiting for the previous one.
    pingLatency();
    m_pingTimer.setInterval(kPingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, [this] { pingLatency(); });
    // Each timeout starts a fresh probe coroutine without waiting on the last, so two probes can
    // be in flight and the one that ends last sets m_latencyMs.
    m_pingTimer.start();
    render();
}

WindowsWebScreen::~WindowsWebScreen()
{
    // A take still running ends unused, while the page is still here to ask about.
    m_voice.reset();
    disconnect(m_lifecycle);
    m_route.release();
    // Whoever waits for the page hears now that it will not answer.
    m_pendingFetches.failAll();
    // After failAll, which stopStreams relies on: the streams' requests must have failed already
    // when the streams are cancelled.
    stopStreams();
    m_pingTimer.stop();
    // The connections to the page and the endpoint are cut before those objects are deleted below,
    // so their teardown cannot call back into this screen's slots.
    for (const QMetaObject::Connection &subscription : std::as_const(m_subscriptions))
        disconnect(subscription);
    m_subscriptions.clear();
    // The page before the profile's owner goes, the view before its page.
    delete m_view;
    m_view = nullptr;
    delete m_page;
    m_page = nullptr;
}

// The model string names the appliance when present; an empty one falls back to a fixed name.
QString WindowsWebScreen::applianceName() const
{
    return m_model.isEmpty() ? QStringLiteral("Orvane Edge") : m_model;
}

QWebEnginePage *WindowsWebScreen::page() const
{
    return m_page;
}

// Runs up to its first co_await before the constructor goes on, so m_page and m_view exist from
// then on; the rest waits for the saved session id. A std::exception thrown on the way ends in the
// error view with its text appended.
QCoro::Task<> WindowsWebScreen::initWebview()
{
    QPointer self(this);
    try {
        m_page = new WebPage(webprofile::shared(), m_server.url(), this);
        m_view = new QWebEngineView(m_pageArea);
        m_view->setObjectName(QStringLiteral("webView"));
        m_view->setPage(m_page);
        // Desktop files dropped on the page, and wheel turns over it, go through the app.
        new WebDropTarget(m_view, m_server.url(), m_view);
        new WheelForwarder(m_view, m_server.url(), m_view);
        m_view->hide();
        // Focus given to the screen goes to the view, so keyboard input reaches the page.
        setFocusProxy(m_view);
        // The page's first frame is drawn on black, like the screen around it.
        m_page->setBackgroundColor(Qt::black);
        // New windows open in place: WebPage does that. The HTTP cache was emptied with the profile.

        std::optional<QString> saved = co_await PrefsService::loadSessionId(m_server.host());
        // The screen may have gone while the preferences were read; nothing below may touch it
        // then.
        if (!self)
            co_return;
        m_sessionId = std::move(saved);

        const QUrl appliance = m_server.url();
        // Inserted before the load further down, so they are already in place for the first
        // document.
        for (const QWebEngineScript &script : pagescripts::startupScripts(appliance, limits()))
            m_page->scripts().insert(script);
        // Made only after the await: render and onDownload check m_downloads, and onUpload checks
        // m_uploads, for null because they can run before this point.
        m_downloads = new WebDownloads(m_server, m_page, this);
        connect(m_downloads, &WebDownloads::changed, this, &WindowsWebScreen::render);
        connect(m_downloadOverlay, &DownloadOverlay::cancelRequested, m_downloads, &WebDownloads::cancel);
        m_uploads = new WebUploads(m_server, m_page, this);
        m_endpoint = new BridgeEndpoint(this);
        m_channel = new QWebChannel(this);
        // The page's scripts reach m_endpoint under this name, and only in kBridgeWorld, the world
        // the channel is given on the next line.
        m_channel->registerObject(QString::fromLatin1(pagescripts::kBridgeObject), m_endpoint);
        m_page->setWebChannel(m_channel, pagescripts::kBridgeWorld);
        // With a saved id the restore script goes in before the first load;
        // m_sessionRestoreInstalled then keeps captureSession from inserting a second one.
        if (hasSessionId()) {
            m_page->scripts().insert(pagescripts::sessionRestoreScript(appliance, *m_sessionId));
            m_sessionRestoreInstalled = true;
        }
        // Connected before load, so the first document's loading signals already reach
        // onLoadingChanged.
        subscribe();
        m_page->load(webshell::bootstrapUrl(m_server));
        // Both flags true lets render show the view, unless there is an error.
        m_started = true;
        m_ready = true;
        emit readyChanged();
        render();
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        m_ready = true;
        emit readyChanged();
        setError(QString::fromLatin1(kStartFailure) + QStringLiteral("\n\n") + QString::fromUtf8(failure.what()));
    }
}

// Each connection is kept in m_subscriptions so the destructor can cut them all before it deletes
// the page.
void WindowsWebScreen::subscribe()
{
    m_subscriptions << connect(m_page, &QWebEnginePage::loadingChanged, this, &WindowsWebScreen::onLoadingChanged);
    // Load errors come with the loading state here (a failed status).
    m_subscriptions << connect(m_endpoint, &BridgeEndpoint::received, this,
                               [this](const QString &envelope) { receive(envelope, m_page->url()); });
    m_subscriptions << connect(m_page, &QWebEnginePage::urlChanged, this, &WindowsWebScreen::onUrlChanged);
    // Changes in history reach the screen through the Back action's changed signal.
    m_subscriptions << connect(m_page->action(QWebEnginePage::Back), &QAction::changed, this,
                               &WindowsWebScreen::updateCanGoBack);
}

void WindowsWebScreen::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // A new document: the old one will not answer the requests it was given, nor stop its take.
        m_pendingFetches.failAll();
        stopStreams();
        m_voice->onDocumentStarting();
        m_loading = true;
        emit loadingChanged(true);
        // A new load clears the last error, so the error view goes as soon as a retry or reload
        // starts.
        setError(std::nullopt);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_loading = false;
        emit loadingChanged(false);
        render();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus: onNavigationCompleted(); break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An HTTP error status still brings the appliance's own page, which is shown as it is.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            onNavigationCompleted();
            break;
        }
        m_loading = false;
        emit loadingChanged(false);
        // Without error text the code is shown instead: an errorCode of 7 with empty text gives
        // "Could not load the page (7).".
        setError(QStringLiteral("Could not load the page (%1).")
                     .arg(info.errorString().isEmpty() ? QString::number(info.errorCode()) : info.errorString()));
        break;
    }
    // Run after every status, since a finished or failed load can change what history holds.
    updateCanGoBack();
}

void WindowsWebScreen::onNavigationCompleted()
{
    // A diagnostic line; bench/run-webshell-start also times the start-up to it.
    applog::line(QStringLiteral("web shell: page loaded"));
    m_loading = false;
    emit loadingChanged(false);
    render();
    // Not awaited: the session id is read in the background while the post-load script starts.
    captureSession();
    // The self-heal and the job hook are for the appliance's own pages only.
    appliancescript::startOnAppliance(m_page, m_server.url(), pagescripts::postLoadJs());
    emit navigationCompleted();
}

void WindowsWebScreen::onUrlChanged(const QUrl &url)
{
    const bool offOrigin = webshell::isOffOrigin(url.toString(), m_server);
    // Off the appliance the bar names the site shown, never the appliance.
    if (offOrigin)
        m_topBar->setCentre(webshell::shownHost(url), QStringLiteral("Not part of %1").arg(applianceName()));
    else
        m_topBar->setCentre(applianceName(), m_server.host());
    // The signal and render happen only when the flag flips, since the back pill's visibility
    // depends on it.
    if (offOrigin != m_offOrigin) {
        m_offOrigin = offOrigin;
        emit offOriginChanged(offOrigin);
        render();
    }
    updateCanGoBack();
}

// Emits and renders again only on a change; without a page the answer is false.
void WindowsWebScreen::updateCanGoBack()
{
    const bool canGoBack = m_page && m_page->history()->canGoBack();
    if (canGoBack != m_canGoBack) {
        m_canGoBack = canGoBack;
        emit canGoBackChanged(canGoBack);
        render();
    }
}

void WindowsWebScreen::onResumed()
{
    // Only after a successful start; before that there is no document to tell.
    if (m_page && m_started)
        appliancescript::startOnAppliance(m_page, m_server.url(), QString::fromLatin1(pagescripts::kVisibilityJs));
}

QCoro::Task<> WindowsWebScreen::captureSession()
{
    // Once known, the id is never read from the page again.
    if (hasSessionId())
        co_return;
    QPointer self(this);
    const QPointer<QWebEnginePage> page(m_page);
    const std::optional<QString> id = co_await sessioncapture::readSessionId(page, m_server.url());
    // hasSessionId is checked again because another capture may have stored an id while this one
    // was waiting.
    if (!self || !id || hasSessionId())
        co_return;
    m_sessionId = id;
    // The restore script affects documents loaded from now on; the flag keeps it to one copy
    // whichever path inserted it first.
    if (!m_sessionRestoreInstalled) {
        m_page->scripts().insert(pagescripts::sessionRestoreScript(m_server.url(), *id));
        m_sessionRestoreInstalled = true;
    }
    // Kept in memory before it is saved, so a save still running does not delay its use; self is
    // checked again since the save is awaited.
    co_await PrefsService::saveSessionId(m_server.host(), *id);
    if (self)
        emit self->sessionCaptured();
}

QCoro::Task<> WindowsWebScreen::pingLatency()
{
    QPointer self(this);
    const std::optional<int> latency = co_await latency::measureConnect(m_server.host(), m_server.port());
    if (!self)
        co_return;
    m_latencyMs = latency;
    emit latencyChanged();
}

// Loads the bootstrap URL rather than reloading, because after a failed first load there may be no
// document to reload.
void WindowsWebScreen::retry()
{
    setError(std::nullopt);
    if (m_page && m_started)
        m_page->load(webshell::bootstrapUrl(m_server));
}

// Reloads the current document, which may be another site's.
void WindowsWebScreen::reload()
{
    setError(std::nullopt);
    if (m_page && m_started)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void WindowsWebScreen::goBack()
{
    if (!m_page || !m_started)
        return;
    // A site reached without history to go back through (a replaced page) leads to the appliance's
    // first page again.
    if (m_page->history()->canGoBack())
        m_page->triggerAction(QWebEnginePage::Back);
    else
        m_page->load(webshell::bootstrapUrl(m_server));
}

// While the pill shows, the key does exactly what the pill does, including the bootstrap fallback;
// otherwise it only steps back through history and does nothing when there is none.
void WindowsWebScreen::goBackFromKeyboard()
{
    if (!m_backPill->isHidden())
        goBack();
    else if (m_page && m_started && m_page->history()->canGoBack())
        m_page->triggerAction(QWebEnginePage::Back);
}

// Opens the pending request first, so the completion awaited at the end is always settled, either
// by onFetchResult or by a fail on one of the paths below. The request's own body limit replaces
// fetchBodyBytes in the limits the scripts are built with.
QCoro::Task<RouteResponse> WindowsWebScreen::webFetch(QString method, QUrl url, std::optional<QByteArray> body,
                                                      qint64 maxBytes)
{
    const bridge::PendingFetches::Request request = m_pendingFetches.open(url, maxBytes);
    bridge::Limits requestLimits = limits();
    requestLimits.fetchBodyBytes = request.bodyLimit;
    bridge::FetchCompletion completion = request.completion;
    // Only the appliance's own document may make the request; one that does not get it is answered
    // at once. The document's own route takes it with a short call; a document without one gets the
    // whole fetch script.
    if (m_started) {
        const QPointer<WindowsWebScreen> self(this);
        const qint64 id = request.id;
        const QUrl appliance = m_server.url();
        const QString path = request.path;
        appliancescript::startOnAppliance(
            m_page, appliance, bridge::buildRouteCall(id, path, method, body, appliance, requestLimits),
            [self, id, appliance, path, method, body, requestLimits](const bridge::GuardedRun &run) {
                if (!self)
                    return;
                // The call did not run, for instance because the page shows another site, so the
                // request fails at once.
                if (!run.ran) {
                    self->m_pendingFetches.fail(id);
                } else if (run.value.typeId() != QMetaType::Bool || !run.value.toBool()) {
                    const QString fetchScript =
                        bridge::buildFetchScript(id, path, method, body, appliance, requestLimits);
                    appliancescript::startOnAppliance(self->m_page, appliance, fetchScript,
                                                      [self, id](const bridge::GuardedRun &fallback) {
                                                          // Only a script that did not run fails the request
                                                          // here; once it runs, the answer comes back through
                                                          // onFetchResult.
                                                          if (self && !fallback.ran)
                                                              self->m_pendingFetches.fail(id);
                                                      });
                }
            });
    } else {
        // Before the view has started there is no page to run anything in.
        m_pendingFetches.fail(request.id);
    }
    co_return co_await completion;
}

QCoro::Task<> WindowsWebScreen::notifyWithFallback(QString title, QString body)
{
    QPointer self(this);
    const NotificationResult shown = co_await NotificationService::instance().show(title, body);
    if (shown.ok || !self)
        co_return;
    // An empty body leaves only the title; with a title "Done" and body "Saved" the snack reads
    // "Done — Saved".
    snack::show(this, body.isEmpty() ? title : title + QStringLiteral(" — ") + body, kNoticeFallbackMs);
}

void WindowsWebScreen::onFetchResult(const bridge::OVFetch &message)
{
    // When complete leaves a body in the page, it is streamed, or else taken in one piece with its
    // size, or else dropped from the page, in that order.
    const std::optional<bridge::PendingFetches::PageBody> kept = m_pendingFetches.complete(message);
    if (kept && kept->stream)
        streamPageBody(kept->id);
    else if (kept && kept->take)
        takePageBody(kept->id, kept->size);
    else if (kept)
        pagebody::discard(m_page, m_server.url(), kept->id);
}

QCoro::Task<> WindowsWebScreen::takePageBody(qint64 id, qint64 size)
{
    QPointer self(this);
    const QPointer<QWebEnginePage> page(m_page);
    const QUrl appliance = m_server.url();
    // The take keeps asking wanted, so it can stop once the request is no longer being taken or
    // the screen has gone; completeTaken still gets whatever came back, even nothing.
    const std::function<bool()> wanted = [self, id] { return self && self->m_pendingFetches.isTaking(id); };
    std::optional<QByteArray> body = co_await pagebody::take(page, appliance, id, size, wanted);
    if (self)
        m_pendingFetches.completeTaken(id, std::move(body));
}

void WindowsWebScreen::streamPageBody(qint64 id)
{
    // A stream already running for this id is nudged instead of a second one being started.
    if (const auto it = m_streams.constFind(id); it != m_streams.constEnd()) {
        (*it)->nudge();
        return;
    }
    const QPointer<WindowsWebScreen> self(this);
    const bridge::StreamedBody::Done done = [self, id](bridge::StreamedBody::End end) {
        if (!self)
            return;
        // Removed from the map before the request completes, so the finished stream is never
        // cancelled later by stopStreams.
        self->m_streams.remove(id);
        self->m_pendingFetches.completeStreamed(id, std::move(end.body), end.overLimit);
    };
    m_streams.insert(id,
                     bridge::StreamedBody::start(pagebody::streamRunner(m_page, m_server.url()), id,
                                                 m_pendingFetches.bodyLimit(id), done));
}

void WindowsWebScreen::stopStreams()
{
    // Taken out first: a stream's page state goes with it, and its request has failed already.
    const QHash<qint64, std::shared_ptr<bridge::StreamedBody>> streams = std::exchange(m_streams, {});
    // m_streams is already empty while they are cancelled, so any done callback that fires during
    // cancel finds nothing left to remove.
    for (const std::shared_ptr<bridge::StreamedBody> &stream : streams)
        stream->cancel();
}

void WindowsWebScreen::onDownload(const bridge::OVDownload &message)
{
    // Relative URLs resolve against the current document: "files/a.zip" on a page at path /app/
    // leads to /app/files/a.zip on the same host.
    if (m_downloads)
        m_downloads->handleDownload(m_page->url().resolved(message.url));
}

void WindowsWebScreen::onVoice(const bridge::OVVoice &message)
{
    m_voice->onVoiceCommand(message.command);
}

void WindowsWebScreen::onNotify(const bridge::OVNotify &message)
{
    // Notices over the limit are dropped without a word.
    if (m_noticeLimit->take())
        notifyWithFallback(message.title, message.body);
}

void WindowsWebScreen::onUpload(const bridge::OVUpload &message)
{
    // Not awaited; a second request while one is under way is ignored, since handleUpload returns
    // at once while m_uploading is set.
    if (m_uploads)
        m_uploads->handleUpload(message);
}

void WindowsWebScreen::onUploadResult(const bridge::OVUploadResult &message)
{
    if (const std::optional<QString> failure = message.failureText())
        snack::show(this, *failure);
}

void WindowsWebScreen::onAlert(const bridge::OVAlert &message)
{
    m_alerts->show(message.text);
}

void WindowsWebScreen::onJob(const bridge::OVJob &message)
{
    const auto alert = m_jobAlerts.onJobEvent(message.event, message.page, JobAlerts::Clock::now());
    // The notice limit is only consumed when the event produced an alert, and it is shared with
    // the page's own notices.
    if (alert && m_noticeLimit->take())
        notifyWithFallback(alert->title, alert->body);
}

void WindowsWebScreen::onMenu(TopBar::MenuAction action)
{
    switch (action) {
    case TopBar::MenuAction::Music:
        shellmenu::openCompanion(this, routes::music(musicHandler(), m_server, m_model));
        break;
    case TopBar::MenuAction::Photos: shellmenu::openCompanion(this, routes::photos(m_server)); break;
    case TopBar::MenuAction::Videos: shellmenu::openCompanion(this, routes::videos(m_server)); break;
    case TopBar::MenuAction::Assistant: shellmenu::openCompanion(this, routes::assistant(m_server)); break;
    case TopBar::MenuAction::Status: shellmenu::openCompanion(this, routes::status(m_server, m_model)); break;
    case TopBar::MenuAction::Security: shellmenu::toggleAppLock(this); break;
    case TopBar::MenuAction::Microphone: m_voice->forgetPermission(); break;
    case TopBar::MenuAction::Reload: reload(); break;
    case TopBar::MenuAction::SwitchServer: goToServerSelect(); break;
    case TopBar::MenuAction::Forget: forget(); break;
    }
}

void WindowsWebScreen::goToServerSelect()
{
    shellmenu::goToServerSelect(this);
}

// Order matters: the in-memory id is dropped first, then the last server, then the site's data
// through the page, then the saved id, and only then does the screen leave.
QCoro::Task<> WindowsWebScreen::forget()
{
    QPointer self(this);
    const bool confirmed = co_await shellmenu::confirmForget(this, m_model);
    if (!confirmed || !self)
        co_return;
    m_sessionId.reset();
    PrefsService::clearLastServer();
    // A page that never started is passed as null, so forgetSiteData does not run anything in it.
    const QPointer<QWebEnginePage> page(m_started ? m_page : nullptr);
    co_await shellmenu::forgetSiteData(page, m_server.url(), m_server.host());
    if (!self)
        co_return;
    co_await PrefsService::clearSessionId(m_server.host());
    if (self)
        goToServerSelect();
}

void WindowsWebScreen::setError(std::optional<QString> error)
{
    // Setting the same value again emits nothing and does not render.
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
    render();
}

// The error view, when shown, hides the view, spinner, loading bar and download overlay. The raise
// calls keep the loading bar, overlay, pill and top bar stacked above the view, in that order
// upwards.
void WindowsWebScreen::render()
{
    const bool showError = m_error.has_value();
    m_errorView->setVisible(showError);
    if (showError)
        m_errorView->setMessage(*m_error);
    if (m_view)
        m_view->setVisible(!showError && m_ready && m_started);
    m_spinner->setVisible(!showError && !m_ready);
    m_loadingBar->setVisible(m_loading && !showError);
    m_loadingBar->raise();
    const bool downloading = m_downloads && m_downloads->isDownloading();
    m_downloadOverlay->setVisible(downloading && !showError);
    if (downloading) {
        m_downloadOverlay->setFileName(m_downloads->downloadName());
        m_downloadOverlay->raise();
    }
    // Off the appliance there is always a way back to it.
    m_backPill->setVisible(m_offOrigin);
    m_backPill->raise();
    m_topBar->raise();
    layoutPage();
}

void WindowsWebScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

void WindowsWebScreen::layoutPage()
{
    // The page area's height is clamped at zero: if kPageTop were 40, a screen 30 pixels high
    // would give 0 rather than -10.
    m_pageArea->setGeometry(0, kPageTop, width(), std::max(0, height() - kPageTop));
    const QRect area = m_pageArea->rect();
    if (m_view)
        m_view->setGeometry(area);
    m_errorView->setGeometry(area);
    // The spinner is centred in the page area using its own size.
    m_spinner->move(area.center() - QPoint(m_spinner->width() / 2, m_spinner->height() / 2));
    m_loadingBar->setGeometry(0, 0, area.width(), 2);
    m_downloadOverlay->setGeometry(m_downloadOverlay->placement(area.size()));
    m_topBar->setGeometry(0, 0, width(), m_topBar->height());
    // Below the bar, never under it: the expanded bar (and the taller one of a take) would hide it.
    m_backPill->move(8, std::max(22, m_topBar->height() + 8));
}
