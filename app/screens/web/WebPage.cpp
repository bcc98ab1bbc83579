#include "WebPage.h"

#include "ui/FileDialogs.h"

#include <QPointer>

namespace {

// Stands in for a new window just long enough to learn where it goes, then sends the shell's own
// page there instead. It never loads anything itself.
class InPlaceWindow : public QWebEnginePage {
public:
    InPlaceWindow(QWebEngineProfile *profile, QWebEnginePage *target)
        : QWebEnginePage(profile, target)
        , m_target(target)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !m_redirected) {
            m_redirected = true;
            if (m_target && url.isValid() && !url.isEmpty())
                m_target->load(url);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWebEnginePage> m_target;
    bool m_redirected = false;
};

} // namespace

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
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
