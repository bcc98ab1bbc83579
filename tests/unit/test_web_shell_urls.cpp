/*
 * Checks the URL and script helpers the web shell uses around its appliance: the first URL it
 * loads, whether a URL leaves the appliance's origin, how a host is shown to the user, the match
 * header a page script is limited to, and the script that puts a session id back into
 * sessionStorage. Each helper takes a parsed server or a URL and returns a value, so every test
 * only compares outputs. The access key comes from accesskey::value() and is built into the
 * expected URLs rather than written out.
 */
#include "screens/web/PageScripts.h"
#include "services/AccessKey.h"
#include "services/web/WebShellUrls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

class TestWebShellUrls : public QObject {
    Q_OBJECT
private slots:
    void bootstrapUrlCarriesExactlyTheKey_data();
    void bootstrapUrlCarriesExactlyTheKey();
    void offOrigin_data();
    void offOrigin();
    void shownHost_data();
    void shownHost();
    void scriptHeaderKeepsToTheOrigin_data();
    void scriptHeaderKeepsToTheOrigin();
    void sessionRestoreScriptQuotesTheId();
};

// Only port 80 gets the bare base URL; every other port, https on 443 included, carries the key as
// a single mkey query item.
void TestWebShellUrls::bootstrapUrlCarriesExactlyTheKey_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const QString key = QString::fromLatin1(accesskey::value());
    QTest::newRow("port 80: the bare base URL") << "edge.lan:80"
                                                << "http://edge.lan:80";
    QTest::newRow("another port: one mkey parameter") << "edge.lan:1337"
                                                      << "http://edge.lan:1337?mkey=" + key;
    QTest::newRow("https on 443 still sends it") << "https://edge.lan:443"
                                                 << "https://edge.lan:443?mkey=" + key;
    QTest::newRow("ipv6") << "[fd00::5]:8080"
                          << "http://[fd00::5]:8080?mkey=" + key;
}

void TestWebShellUrls::bootstrapUrlCarriesExactlyTheKey()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const std::optional<OrvaneServer> server = OrvaneServer::parse(typed);
    QVERIFY(server);
    const QUrl url = webshell::bootstrapUrl(*server);
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    // The port-80 URL has no query at all, so the item count is only checked where the key is
    // expected.
    if (server->port() != 80)
        QCOMPARE(QUrlQuery(url).queryItems().size(), 1);
}

// Ports are compared after defaulting: no port, https with no port and https on 443 all match an
// appliance on 80, while a URL with no port does not match one on 1337. URLs without a usable
// host, such as about:blank, data URLs and text that fails to parse, are not reported as
// off-origin.
void TestWebShellUrls::offOrigin_data()
{
    QTest::addColumn<QString>("appliance");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("off");
    QTest::newRow("the appliance's page") << "edge.lan:1337"
                                          << "http://edge.lan:1337/create/music" << false;
    QTest::newRow("another host") << "edge.lan:1337"
                                  << "http://example.org:1337/" << true;
    QTest::newRow("same host, another port") << "edge.lan:1337"
                                             << "http://edge.lan:8080/" << true;
    QTest::newRow("no port counts as 80") << "edge.lan:80"
                                          << "http://edge.lan/x" << false;
    QTest::newRow("https without a port counts as 80") << "edge.lan:80"
                                                       << "https://edge.lan/" << false;
    QTest::newRow("https on 443 counts as 80") << "edge.lan:80"
                                               << "https://edge.lan:443/" << false;
    QTest::newRow("no port is not 1337") << "edge.lan:1337"
                                         << "http://edge.lan/" << true;
    QTest::newRow("about:blank") << "edge.lan:1337"
                                 << "about:blank" << false;
    QTest::newRow("does not parse") << "edge.lan:1337"
                                    << "http://exa mple.org:x/" << false;
    QTest::newRow("data URL has no host") << "edge.lan:1337"
                                          << "data:text/html,hi" << false;
}

void TestWebShellUrls::shownHost_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    // 40 + 1 + 40 + 13 = 94 characters, too many to show, so the expected text is an ellipsis
    // followed by the last 63 characters, 64 in all.
    const QString longName = QString(40, u'a') + u'.' + QString(40, u'b') + QStringLiteral(".evil.example");
    QTest::newRow("host and port") << "http://127.0.0.1:8081/x?y#z"
                                   << "127.0.0.1:8081";
    QTest::newRow("the scheme's own port is left out") << "https://example.org:443/"
                                                       << "example.org";
    QTest::newRow("another scheme's default is not") << "http://example.org:443/"
                                                     << "example.org:443";
    QTest::newRow("international name in its ASCII form")
        << QString::fromUtf8("http://\xD0\xB0pple.com/") << "xn--pple-43d.com";
    QTest::newRow("ipv6 in brackets") << "http://[fd00::5]:8080/"
                                      << "[fd00::5]:8080";
    // The part before the @ is user info, so the host that must be shown is the one after it.
    QTest::newRow("user info is not shown") << "http://edge.lan@evil.example/"
                                            << "evil.example";
    QTest::newRow("a long name keeps its end")
        << "http://" + longName + "/" << QStringLiteral("\u2026") + longName.right(63);
    QTest::newRow("no host") << "about:blank"
                             << "";
}

void TestWebShellUrls::shownHost()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    const QString result = webshell::shownHost(QUrl(url));
    QCOMPARE(result, shown);
    // Every row, the shortened one included, must fit the display limit, which the long row shows
    // is at least 64 characters.
    QVERIFY(result.size() <= webshell::kShownHostChars);
}

void TestWebShellUrls::offOrigin()
{
    QFETCH(QString, appliance);
    QFETCH(QString, url);
    QFETCH(bool, off);
    // Every appliance string in the data parses, so the optional is dereferenced without a check.
    QCOMPARE(webshell::isOffOrigin(url, *OrvaneServer::parse(appliance)), off);
}

void TestWebShellUrls::scriptHeaderKeepsToTheOrigin_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("match"); // empty: refused
    // Default ports are written out in the match, 80 for http and 443 for https, so the pattern
    // names exactly one origin; other schemes and an empty host give no header at all.
    QTest::newRow("port written") << "http://edge.lan:1337"
                                  << "http://edge.lan:1337/*";
    QTest::newRow("default port written out") << "http://edge.lan"
                                              << "http://edge.lan:80/*";
    QTest::newRow("https default") << "https://edge.lan"
                                   << "https://edge.lan:443/*";
    QTest::newRow("ipv4") << "http://127.0.0.1:9"
                          << "http://127.0.0.1:9/*";
    QTest::newRow("ipv6 in brackets") << "http://[fd00::1]:1337"
                                      << "http://[fd00::1]:1337/*";
    QTest::newRow("other scheme") << "ftp://edge.lan:21"
                                  << "";
    QTest::newRow("no host") << "http://:1337"
                             << "";
}

void TestWebShellUrls::scriptHeaderKeepsToTheOrigin()
{
    QFETCH(QString, url);
    QFETCH(QString, match);
    const std::optional<QString> header = pagescripts::originHeader(QUrl(url));
    // An empty expected match marks the rows where no header may be produced.
    if (match.isEmpty()) {
        QVERIFY(!header);
        return;
    }
    QVERIFY(header);
    QCOMPARE(*header, "// ==UserScript==\n// @match " + match + "\n// @run-at document-start\n// ==/UserScript==\n");
}

void TestWebShellUrls::sessionRestoreScriptQuotesTheId()
{
    // An ordinary id becomes a double-quoted literal between a fixed head and tail, and any
    // exception from sessionStorage is swallowed.
    QCOMPARE(pagescripts::sessionRestoreJs(QStringLiteral("abc")),
             QStringLiteral("try{sessionStorage.setItem('ov_session_id',\"abc\");}catch(e){}"));
    // An id that tries to end the string stays one string literal that reads back as the id.
    const QString hostile = QStringLiteral("x\");alert(1);//</script>\u2028");
    const QString script = pagescripts::sessionRestoreJs(hostile);
    const QString head = QStringLiteral("try{sessionStorage.setItem('ov_session_id',");
    const QString tail = QStringLiteral(");}catch(e){}");
    QVERIFY(script.startsWith(head) && script.endsWith(tail));
    // Cuts out only the argument that sits between the fixed head and tail.
    const QString literal = script.mid(head.size(), script.size() - head.size() - tail.size());
    // A raw </script> could end an enclosing script block and a raw U+2028 can break a string
    // literal under older JavaScript rules, so neither may appear unescaped.
    QVERIFY(!literal.contains(QStringLiteral("</script>")));
    QVERIFY(!literal.contains(QChar(0x2028)));
    // Wrapping the literal in brackets makes a JSON array, so a successful parse shows the literal
    // is valid JSON string syntax that decodes back to the hostile id unchanged.
    const QJsonDocument back = QJsonDocument::fromJson(("[" + literal + "]").toUtf8());
    QCOMPARE(back.array().at(0).toString(), hostile);
}

QTEST_MAIN(TestWebShellUrls)
#include "test_web_shell_urls.moc"
