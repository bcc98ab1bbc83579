#include "services/web/bridge/PageOrigin.h"

#include <QTest>

using bridge::mayHandleMessage;
using bridge::originText;
using bridge::sameOrigin;

class TestPageOrigin : public QObject {
    Q_OBJECT
private slots:
    void sameOriginRules_data();
    void sameOriginRules();
    void originTextIsWhatABrowserWrites_data();
    void originTextIsWhatABrowserWrites();
    void messageMayBeHandled_data();
    void messageMayBeHandled();
};

void TestPageOrigin::sameOriginRules_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("identical") << "http://edge.lan:1337"
                               << "http://edge.lan:1337" << true;
    QTest::newRow("path, query and fragment do not count") << "http://edge.lan:1337"
                                                           << "http://edge.lan:1337/app/x?y=1#z" << true;
    QTest::newRow("case of scheme and host") << "http://edge.lan:1337"
                                             << "HTTP://EDGE.LAN:1337/" << true;
    QTest::newRow("http default port written") << "http://edge.lan"
                                               << "http://edge.lan:80/" << true;
    QTest::newRow("https default port written") << "https://edge.lan:443"
                                                << "https://edge.lan/" << true;
    QTest::newRow("leading zero in port") << "http://edge.lan:80"
                                          << "http://edge.lan:080/" << true;
    QTest::newRow("ipv4 written short") << "http://127.0.0.1:1337"
                                        << "http://127.1:1337/" << true;
    QTest::newRow("ipv6") << "http://[::1]:1337"
                          << "http://[0:0::1]:1337/" << true;
    QTest::newRow("international host and its ascii form")
        << "http://xn--exmple-cua.lan:1337" << QString::fromUtf8("http://ex\xC3\xA4mple.lan:1337/") << true;

    QTest::newRow("other port") << "http://edge.lan:1337"
                                << "http://edge.lan:13370/" << false;
    QTest::newRow("port as prefix") << "http://edge.lan:1337"
                                    << "http://edge.lan:133/" << false;
    QTest::newRow("host with port text after it") << "http://edge.lan:1337"
                                                  << "http://edge.lan:1337.evil/" << false;
    QTest::newRow("host as prefix of another host") << "http://edge.lan:1337"
                                                    << "http://edge.lan.evil:1337/" << false;
    QTest::newRow("trailing dot is another host") << "http://edge.lan:1337"
                                                  << "http://edge.lan.:1337/" << false;
    QTest::newRow("https against http") << "http://edge.lan:1337"
                                        << "https://edge.lan:1337/" << false;
    QTest::newRow("http 80 against https 443") << "http://edge.lan"
                                               << "https://edge.lan/" << false;
    QTest::newRow("https without port is not 80") << "https://edge.lan:80"
                                                  << "https://edge.lan/" << false;
    QTest::newRow("http without port is not 1337") << "http://edge.lan:1337"
                                                   << "http://edge.lan/" << false;
    QTest::newRow("appliance as user info of another host") << "http://edge.lan:1337"
                                                            << "http://edge.lan:1337@evil.example/" << false;
    QTest::newRow("user info in front of the appliance") << "http://edge.lan:1337"
                                                         << "http://evil.example@edge.lan:1337/" << false;
    // A browser reads "\" as "/": this is evil.example with the path "/@edge.lan:1337"; QUrl reads it the
    // other way round. User info is refused whatever it holds.
    QTest::newRow("backslash before the at sign") << "http://edge.lan:1337"
                                                  << "http://evil.example\\@edge.lan:1337/" << false;
    QTest::newRow("other scheme with same host and port") << "http://edge.lan:1337"
                                                          << "javascript://edge.lan:1337/" << false;
    QTest::newRow("ftp on both sides") << "ftp://edge.lan:21"
                                       << "ftp://edge.lan:21" << false;
    QTest::newRow("no host") << "http://edge.lan:1337"
                             << "http:edge.lan:1337" << false;
    QTest::newRow("about:blank") << "http://edge.lan:1337"
                                 << "about:blank" << false;
    QTest::newRow("empty") << "http://edge.lan:1337"
                           << "" << false;
    QTest::newRow("opaque origin text") << "http://edge.lan:1337"
                                        << "null" << false;
    QTest::newRow("port out of range") << "http://edge.lan:1337"
                                       << "http://edge.lan:66873/" << false;
}

void TestPageOrigin::sameOriginRules()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(sameOrigin(QUrl(a), QUrl(b)), same);
    QCOMPARE(sameOrigin(QUrl(b), QUrl(a)), same);
}

void TestPageOrigin::originTextIsWhatABrowserWrites_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");

    QTest::newRow("port kept") << "http://edge.lan:1337/app?x#y"
                               << "http://edge.lan:1337";
    QTest::newRow("http 80 dropped") << "http://edge.lan:80/"
                                     << "http://edge.lan";
    QTest::newRow("https 443 dropped") << "https://Edge.LAN:443"
                                       << "https://edge.lan";
    QTest::newRow("https 80 kept") << "https://edge.lan:80"
                                   << "https://edge.lan:80";
    QTest::newRow("ipv6 in brackets") << "http://[::1]:1337/"
                                      << "http://[::1]:1337";
    QTest::newRow("international host in ascii")
        << QString::fromUtf8("http://ex\xC3\xA4mple.lan:1337") << "http://xn--exmple-cua.lan:1337";
    QTest::newRow("user info dropped with the rest") << "http://u:p@edge.lan:1337"
                                                     << "";
    QTest::newRow("not http") << "file:///etc/passwd"
                              << "";
    QTest::newRow("no host") << "about:blank"
                             << "";
}

void TestPageOrigin::originTextIsWhatABrowserWrites()
{
    QFETCH(QString, url);
    QFETCH(QString, origin);
    QCOMPARE(originText(QUrl(url)), origin);
}

void TestPageOrigin::messageMayBeHandled_data()
{
    QTest::addColumn<QString>("appliance");
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<bool>("handled");

    const QString edge = QStringLiteral("http://edge.lan:1337");
    const QString page = QStringLiteral("http://edge.lan:1337/app/chat?x=1");

    QTest::newRow("main frame of the appliance's page") << edge << page << edge << true << true;
    QTest::newRow("sub-frame") << edge << page << edge << false << false;
    QTest::newRow("forwarder in another document") << edge << page << "http://evil.example" << true << false;
    QTest::newRow("view shows another site") << edge << "http://evil.example/x" << edge << true << false;
    QTest::newRow("lookalike port in the origin") << edge << page << "http://edge.lan:13370" << true << false;
    QTest::newRow("lookalike host in the origin") << edge << page << "http://edge.lan:1337.evil" << true << false;
    QTest::newRow("https origin for an http appliance") << edge << page << "https://edge.lan:1337" << true << false;
    QTest::newRow("opaque origin") << edge << page << "null" << true << false;
    QTest::newRow("empty origin") << edge << page << "" << true << false;
    QTest::newRow("origin with a path") << edge << page << "http://edge.lan:1337/app" << true << false;
    QTest::newRow("origin with user info") << edge << page << "http://x@edge.lan:1337" << true << false;
    QTest::newRow("origin with a trailing slash") << edge << page << "http://edge.lan:1337/" << true << false;
    QTest::newRow("default port: origin without it") << "http://edge.lan:80"
                                                     << "http://edge.lan/app"
                                                     << "http://edge.lan" << true << true;
    QTest::newRow("default port: origin with it") << "http://edge.lan"
                                                  << "http://edge.lan:80/app"
                                                  << "http://edge.lan:80" << true << true;
    QTest::newRow("https appliance on 443") << "https://edge.lan:443"
                                            << "https://edge.lan/app"
                                            << "https://edge.lan" << true << true;
    QTest::newRow("page still about:blank") << edge << "about:blank" << edge << true << false;
}

void TestPageOrigin::messageMayBeHandled()
{
    QFETCH(QString, appliance);
    QFETCH(QString, pageUrl);
    QFETCH(QString, reported);
    QFETCH(bool, mainFrame);
    QFETCH(bool, handled);
    QCOMPARE(mayHandleMessage(QUrl(appliance), QUrl(pageUrl), reported, mainFrame), handled);
}

QTEST_GUILESS_MAIN(TestPageOrigin)
#include "test_page_origin.moc"
