#include "WebProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebEngineProfile>

namespace webprofile {

QWebEngineProfile *shared()
{
    static QWebEngineProfile *profile = [] {
        auto *made = new QWebEngineProfile(QStringLiteral("OrvaneZavudo"), QCoreApplication::instance());
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        made->setPersistentStoragePath(QDir(base).filePath(QStringLiteral("webview")));
        made->setCachePath(
            QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("webview")));
        made->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        made->clearHttpCache();
        return made;
    }();
    return profile;
}

} // namespace webprofile
