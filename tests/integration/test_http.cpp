#include "DevboxProcess.h"
#include "services/AccessKey.h"
#include "services/Http.h"

#include <QTest>

#include <QCoroTask>

using namespace std::chrono_literals;

// The app's direct HTTP client against the development appliance: replies are read up to the
// limit each call sets, and no further.
class TestHttp : public QObject {
    Q_OBJECT
private slots:
    void replyIsReadUpToTheLimit_data();
    void replyIsReadUpToTheLimit();
};

void TestHttp::replyIsReadUpToTheLimit_data()
{
    QTest::addColumn<QStringList>("devboxArgs");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("truncated");

    QTest::newRow("short page, roomy limit") << QStringList{} << "/" << qint64(64 * 1024) << false;
    QTest::newRow("short page, tight limit") << QStringList{} << "/" << qint64(100) << true;
    QTest::newRow("endless page, page limit") << QStringList{"--endless-root"} << "/" << http::kPageLimitBytes
                                              << true;
    QTest::newRow("endless page, one byte") << QStringList{"--endless-root"} << "/" << qint64(1) << true;
    QTest::newRow("heartbeat") << QStringList{} << "/api/heartbeat" << http::kSmallReplyLimitBytes << false;
    QTest::newRow("error page cut") << QStringList{"--status", "/=404"} << "/" << qint64(10) << true;
}

void TestHttp::replyIsReadUpToTheLimit()
{
    QFETCH(QStringList, devboxArgs);
    QFETCH(QString, path);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, truncated);

    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start(devboxArgs, 0, false, &error), qPrintable(error));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(devbox.port()).arg(path)));
    accesskey::applyHeader(request, devbox.port());

    const http::Response response = QCoro::waitFor(http::get(request, 10s, maxBytes));
    QVERIFY2(response.completed, qPrintable(response.error));
    QCOMPARE(response.status, devboxArgs.contains(QStringLiteral("--status")) ? 404 : 200);
    QCOMPARE(response.truncated, truncated);
    QVERIFY(response.body.size() <= maxBytes);
    if (truncated)
        QCOMPARE(response.body.size(), maxBytes);
    else
        QVERIFY(!response.body.isEmpty());
    // The transfer was stopped, not drained: the appliance sees the client leave and carries on.
    QTRY_COMPARE_WITH_TIMEOUT(devbox.requestsFor(path).size(), 1, 10000);
    QVERIFY(devbox.running());
}

QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
