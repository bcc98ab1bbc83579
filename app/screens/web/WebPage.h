#pragma once

#include <QUrl>
#include <QWebEnginePage>

// The web shell's page. It shows http and https documents only, whoever asks for one (the page, a
// frame, the engine, the client itself). A new window the page's hook script does not turn into a
// navigation (a frame's window.open, a link the engine opens in a new window) opens in place when it
// leads to the appliance's origin, and not at all otherwise. The page's console stays out of the
// client's log: a page must not be able to fill it.
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    WebPage(QWebEngineProfile *profile, const QUrl &appliance, QObject *parent = nullptr);

    // Where a new window leads: followed in place when it is on the appliance's origin, else refused.
    void followNewWindow(const QUrl &url);

signals:
    // A page or a new window was refused: nothing loads for it.
    void refused(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    // A file input the hook does not answer (a frame's, another site's) gets the engine's own chooser
    // only when no other file dialog of the app is open: one at a time, whoever asks.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }

private:
    const QUrl m_appliance;
};
