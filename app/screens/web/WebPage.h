#pragma once

#include <QWebEnginePage>

// The web shell's page. Windows the page opens (a link with a target, a form, another site's
// window.open) open in place. The page's console stays out of the client's log: a page must not be
// able to fill it.
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit WebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    // A file input the hook does not answer (a frame's, another site's) gets the engine's own chooser
    // only when no other file dialog of the app is open: one at a time, whoever asks.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }
};
