#include "WebProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkCookie>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <QList>

namespace webprofile {

namespace {
// The store tells what it holds only through its signals: the cookies it holds now, kept here.
QList<QNetworkCookie> &knownCookies()
{
    static QList<QNetworkCookie> cookies;
    return cookies;
}

bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

void follow(QWebEngineCookieStore *store)
{
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store, [](const QNetworkCookie &cookie) {
        knownCookies().removeIf([&](const QNetworkCookie &known) { return sameCookie(known, cookie); });
        knownCookies().append(cookie);
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store, [](const QNetworkCookie &cookie) {
        knownCookies().removeIf([&](const QNetworkCookie &known) { return sameCookie(known, cookie); });
    });
    store->loadAllCookies();
}
} // namespace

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
        follow(made->cookieStore());
        return made;
    }();
    return profile;
}

void forgetCookies(const QString &host)
{
    QWebEngineCookieStore *store = shared()->cookieStore();
    const QString lowerHost = host.toLower();
    const QList<QNetworkCookie> cookies = knownCookies();
    for (const QNetworkCookie &cookie : cookies) {
        // A host-only cookie names its host; a domain cookie ".example" of the host's own name is the
        // host's too. One of a parent domain is the other hosts' there as well.
        QString domain = cookie.domain().toLower();
        if (domain.startsWith(u'.'))
            domain.remove(0, 1);
        if (domain == lowerHost)
            store->deleteCookie(cookie);
    }
}

} // namespace webprofile
