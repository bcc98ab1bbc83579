#include "WebPage.h"

#include "services/Log.h"
#include "services/web/bridge/PageOrigin.h"
#include "ui/FileDialogs.h"

#include <QPointer>

namespace {

bool isWeb(const QUrl &url)
{
    return url.isValid() && bridge::defaultPort(url.scheme()) != -1;
}

// Stands in for a new window just long enough to learn where it goes, then hands that to the shell's
// own page. It never loads anything itself.
class InPlaceWindow : public QWebEnginePage {
public:
    InPlaceWindow(QWebEngineProfile *profile, WebPage *target)
        : QWebEnginePage(profile, target)
        , m_target(target)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !m_redirected) {
            m_redirected = true;
            if (m_target)
                m_target->followNewWindow(url);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<WebPage> m_target;
    bool m_redirected = false;
};

} // namespace

WebPage::WebPage(QWebEngineProfile *profile, const QUrl &appliance, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_appliance(appliance)
{
}

void WebPage::followNewWindow(const QUrl &url)
{
    // The engine would load it as the client's own navigation, beyond the rules it holds the page to
    // (a file, another scheme): only the appliance's own pages come this way.
    if (isWeb(url) && bridge::sameOrigin(m_appliance, url)) {
        load(url);
        return;
    }
    applog::line(QStringLiteral("web shell: a new window off the appliance was refused"));
    emit refused(url);
}

bool WebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && !isWeb(url)) {
        applog::line(QStringLiteral("web shell: a page of scheme \"%1\" was refused").arg(url.scheme().left(32)));
        emit refused(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage *WebPage::createWindow(WebWindowType)
{
    return new InPlaceWindow(profile(), this);
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                 const QStringList &acceptedMimeTypes)
{
    const filedialogs::OutsideTurn turn;
    if (!turn.held())
        return {};
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}
