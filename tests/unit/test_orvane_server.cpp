#include "models/OrvaneServer.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

class TestOrvaneServer : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void fromJson_data();
    void fromJson();
    void jsonRoundTripKeepsEveryFieldAndOrder();
    void identityIsHostAndPort();
    void urlAndCopyWith();
};

void TestOrvaneServer::parse_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("scheme");

    QTest::newRow("plain ip, blanks around") << "  192.168.1.50 \t" << true << "192.168.1.50" << 1337 << "http";
    QTest::newRow("https without port") << "https://edge.lan" << true << "edge.lan" << 443 << "https";
    QTest::newRow("port written") << "192.168.1.50:8080" << true << "192.168.1.50" << 8080 << "http";
    QTest::newRow("http with port 80") << "http://edge.lan:80/app" << true << "edge.lan" << 80 << "http";
    QTest::newRow("other scheme becomes http") << "ftp://edge.lan" << true << "edge.lan" << 1337 << "http";
    QTest::newRow("upper-case https") << "HTTPS://Edge.lan:9443" << true << "edge.lan" << 9443 << "https";
    QTest::newRow("empty") << "" << false << "" << 0 << "";
    QTest::newRow("blank") << "   " << false << "" << 0 << "";
    QTest::newRow("scheme only") << "http://" << false << "" << 0 << "";
    QTest::newRow("bad port") << "edge.lan:99999" << false << "" << 0 << "";
    QTest::newRow("space inside") << "edge lan" << false << "" << 0 << "";
}

void TestOrvaneServer::parse()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    const auto server = OrvaneServer::parse(typed);
    QCOMPARE(server.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, scheme);
    QCOMPARE(server->host(), host);
    QCOMPARE(server->name(), host);
    QCOMPARE(server->port(), port);
    QCOMPARE(server->scheme(), scheme);
    QVERIFY(server->manual());
    QVERIFY(server->attributes().isEmpty());
}

void TestOrvaneServer::fromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("attributes"); // k=v;k=v
    QTest::addColumn<bool>("manual");

    QTest::newRow("complete")
        << R"({"name":"Box","host":"10.0.0.2","port":1337,"scheme":"https","attributes":{"app":"dezadazodu"},"manual":true})"
        << true << "Box" << 1337 << "https" << "app=dezadazodu" << true;
    QTest::newRow("only host: defaults") << R"({"host":"10.0.0.2"})" << true << "Orvane Edge" << 80 << "http" << ""
                                         << false;
    QTest::newRow("nulls: defaults")
        << R"({"host":"h","name":null,"port":null,"scheme":null,"attributes":null,"manual":null})" << true
        << "Orvane Edge" << 80 << "http" << "" << false;
    QTest::newRow("fractional port truncated") << R"({"host":"h","port":8080.9})" << true << "Orvane Edge" << 8080
                                               << "http" << "" << false;
    QTest::newRow("attribute values become text")
        << R"({"host":"h","attributes":{"n":5,"b":true,"z":null,"f":1.5}})" << true << "Orvane Edge" << 80 << "http"
        << "b=true;f=1.5;n=5;z=null" << false;
    QTest::newRow("host missing") << R"({"name":"x"})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("host not text") << R"({"host":5})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("port as text") << R"({"host":"h","port":"1337"})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("not an object") << R"(["h"])" << false << "" << 0 << "" << "" << false;
    QTest::newRow("not json") << "host=h" << false << "" << 0 << "" << "" << false;
    QTest::newRow("upper-case scheme read as written in lower case")
        << R"({"host":"h","scheme":"HTTPS"})" << true << "Orvane Edge" << 80 << "https" << "" << false;
    QTest::newRow("highest port") << R"({"host":"h","port":65535.7})" << true << "Orvane Edge" << 65535 << "http"
                                  << "" << false;
    // Records that cannot be an appliance's address are refused, whoever wrote them.
    QTest::newRow("file scheme") << R"({"host":"h","scheme":"file"})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("javascript scheme") << R"({"host":"h","scheme":"javascript"})" << false << "" << 0 << "" << ""
                                       << false;
    QTest::newRow("empty scheme") << R"({"host":"h","scheme":""})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("empty host") << R"({"host":""})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("blank host") << R"({"host":"  "})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("port 0") << R"({"host":"h","port":0})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("port below 1 after truncation") << R"({"host":"h","port":0.9})" << false << "" << 0 << "" << ""
                                                   << false;
    QTest::newRow("negative port") << R"({"host":"h","port":-1})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("port above 65535") << R"({"host":"h","port":65536})" << false << "" << 0 << "" << "" << false;
    QTest::newRow("huge port") << R"({"host":"h","port":1e300})" << false << "" << 0 << "" << "" << false;
}

void TestOrvaneServer::fromJson()
{
    QFETCH(QString, json);
    QFETCH(bool, valid);
    const auto server = OrvaneServer::fromJsonText(json);
    QCOMPARE(server.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QString, name);
    QFETCH(int, port);
    QFETCH(QString, scheme);
    QFETCH(QString, attributes);
    QFETCH(bool, manual);
    QCOMPARE(server->name(), name);
    QCOMPARE(server->port(), port);
    QCOMPARE(server->scheme(), scheme);
    QCOMPARE(server->manual(), manual);
    QStringList pairs;
    for (auto it = server->attributes().cbegin(); it != server->attributes().cend(); ++it)
        pairs << it.key() + u'=' + it.value();
    QCOMPARE(pairs.join(u';'), attributes);
}

void TestOrvaneServer::jsonRoundTripKeepsEveryFieldAndOrder()
{
    const OrvaneServer server(QStringLiteral("Edge \"Lab\""), QStringLiteral("192.168.1.50"), 1337,
                              QStringLiteral("http"), {{QStringLiteral("app"), QStringLiteral("dezadazodu")}}, true);
    const QString text = server.toJsonText();
    QCOMPARE(text, QStringLiteral("{\"name\":\"Edge \\\"Lab\\\"\",\"host\":\"192.168.1.50\",\"port\":1337,"
                                  "\"scheme\":\"http\",\"attributes\":{\"app\":\"dezadazodu\"},\"manual\":true}"));
    // The text form and the object form agree.
    QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(), server.toJson());

    const auto back = OrvaneServer::fromJsonText(text);
    QVERIFY(back);
    QCOMPARE(back->name(), server.name());
    QCOMPARE(back->host(), server.host());
    QCOMPARE(back->port(), server.port());
    QCOMPARE(back->scheme(), server.scheme());
    QCOMPARE(back->attributes(), server.attributes());
    QCOMPARE(back->manual(), server.manual());
}

void TestOrvaneServer::identityIsHostAndPort()
{
    const OrvaneServer a(QStringLiteral("A"), QStringLiteral("10.0.0.2"), 1337);
    const OrvaneServer b(QStringLiteral("B"), QStringLiteral("10.0.0.2"), 1337, QStringLiteral("https"),
                         {{QStringLiteral("k"), QStringLiteral("v")}}, true);
    const OrvaneServer c(QStringLiteral("A"), QStringLiteral("10.0.0.2"), 80);
    QCOMPARE(a.id(), QStringLiteral("10.0.0.2:1337"));
    QVERIFY(a == b);
    QVERIFY(!(a == c));
    QCOMPARE(qHash(a), qHash(b));
    QCOMPARE((QSet<OrvaneServer>{a, b, c}.size()), 2);
}

void TestOrvaneServer::urlAndCopyWith()
{
    const OrvaneServer server(QStringLiteral("Edge"), QStringLiteral("192.168.1.50"), 1337);
    QCOMPARE(server.url().toString(), QStringLiteral("http://192.168.1.50:1337"));
    QCOMPARE(server.url().resolved(QUrl(QStringLiteral("/api/heartbeat"))).toString(),
             QStringLiteral("http://192.168.1.50:1337/api/heartbeat"));
    const OrvaneServer plain = server.copyWith(80);
    QCOMPARE(plain.id(), QStringLiteral("192.168.1.50:80"));
    QCOMPARE(plain.name(), server.name());
    QCOMPARE(plain.url().toString(), QStringLiteral("http://192.168.1.50:80"));
}

QTEST_GUILESS_MAIN(TestOrvaneServer)
#include "test_orvane_server.moc"
