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
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }
};
