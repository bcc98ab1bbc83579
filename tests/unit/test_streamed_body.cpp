// Taking a body the page streams, against a stand-in for the page's scripts: the order its slices are
// used in, when more is asked for, how it ends, and that nothing comes after it was stopped. The real
// page's side is tested in the route's end-to-end tests.
#include "services/web/bridge/FetchScript.h"
#include "services/web/bridge/StreamedBody.h"

#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace bridge;

Q_DECLARE_METATYPE(bridge::GuardedRun)

namespace {
constexpr qint64 kId = 7;
constexpr qint64 kSlice = 4;

// The page as the stream sees it: every script it was given, answered when the test says.
struct FakePage {
    struct Call {
        QString script;
        std::function<void(GuardedRun)> done;
    };
    QList<Call> calls;

    StreamedBody::Runner runner()
    {
        return [this](const QString &script, std::function<void(GuardedRun)> done) {
            calls.append({script, std::move(done)});
        };
    }
    qsizetype count(const QString &script) const
    {
        qsizetype n = 0;
        for (const Call &call : calls)
            n += call.script == script ? 1 : 0;
        return n;
    }
    qsizetype takes() const { return count(buildStreamTakeScript(kId, kSlice)); }
    bool dropped() const { return count(buildStreamDropScript(kId)) == 1; }
    void answer(qsizetype index, const GuardedRun &run) { calls[index].done(run); }
};

// A take's value as the engine hands it over: [state, bytes or null, left].
GuardedRun taken(int state, std::optional<QByteArray> bytes, qint64 left)
{
    return {true, QVariantList{double(state), bytes ? QVariant(*bytes) : QVariant(), double(left)}};
}

// What the test heard of the end.
struct Heard {
    int times = 0;
    StreamedBody::End end;
};

std::shared_ptr<StreamedBody> startOn(FakePage &page, std::shared_ptr<Heard> heard, qint64 limit = 100)
{
    return StreamedBody::start(
        page.runner(), kId, limit,
        [heard](StreamedBody::End end) {
            ++heard->times;
            heard->end = std::move(end);
        },
        kSlice);
}

// Everything posted before this returns has run: a marker on the event loop after it.
void settle()
{
    bool marker = false;
    QTimer::singleShot(0, [&marker] { marker = true; });
    QTRY_VERIFY(marker);
}
} // namespace

class TestStreamedBody : public QObject {
    Q_OBJECT
private slots:
    void slicesJoinInTheOrderAsked();
    void nudgesWhileTakesAreOnTheirWay();
    void endsBadly_data();
    void endsBadly();
    void nothingComesAfterCancel();
};

void TestStreamedBody::slicesJoinInTheOrderAsked()
{
    FakePage page;
    auto heard = std::make_shared<Heard>();
    const auto stream = startOn(page, heard);
    QCOMPARE(page.takes(), 1);

    // Ten bytes are left after the first slice: as many takes as they need go out at once.
    page.answer(0, taken(0, QByteArray("abcd"), 10));
    QCOMPARE(page.takes(), 4);
    // Their answers come in any order; the bytes are used in the order asked.
    page.answer(3, taken(1, QByteArray("mn"), 0));
    page.answer(1, taken(0, QByteArray("efgh"), 6));
    QCOMPARE(heard->times, 0);
    page.answer(2, taken(0, QByteArray("ijkl"), 2));
    // Heard on a later turn, never inside the page's answer.
    QCOMPARE(heard->times, 0);
    QTRY_COMPARE(heard->times, 1);
    QCOMPARE(heard->end.body, std::optional(QByteArray("abcdefghijklmn")));
    QVERIFY(!heard->end.overLimit);
    // The page forgot the request with its last slice: nothing to drop.
    QVERIFY(!page.dropped());
    QCOMPARE(page.takes(), 4);
}

void TestStreamedBody::nudgesWhileTakesAreOnTheirWay()
{
    FakePage page;
    auto heard = std::make_shared<Heard>();
    const auto stream = startOn(page, heard);
    // The page says bytes wait: up to four takes are on their way; a word beyond that is kept.
    for (int i = 0; i < 4; ++i)
        stream->nudge();
    QCOMPARE(page.takes(), StreamedBody::kTakesInFlight);
    // All of them find nothing; the word kept brings one more take once they are back.
    for (int i = 0; i < StreamedBody::kTakesInFlight; ++i)
        page.answer(i, taken(0, std::nullopt, 0));
    QCOMPARE(page.takes(), StreamedBody::kTakesInFlight + 1);
    page.answer(StreamedBody::kTakesInFlight, taken(1, QByteArray("xy"), 0));
    QTRY_COMPARE(heard->times, 1);
    QCOMPARE(heard->end.body, std::optional(QByteArray("xy")));
}

void TestStreamedBody::endsBadly_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<GuardedRun>("run");
    QTest::addColumn<bool>("overLimit");

    QTest::newRow("the script did not run") << qint64(100) << GuardedRun{} << false;
    QTest::newRow("the script threw") << qint64(100) << GuardedRun{true, QVariant()} << false;
    QTest::newRow("the body failed in the page") << qint64(100) << taken(2, std::nullopt, 0) << false;
    QTest::newRow("the page read past the limit") << qint64(100) << taken(3, std::nullopt, 101) << true;
    QTest::newRow("bytes past the limit") << qint64(3) << taken(1, QByteArray("abcd"), 0) << true;
    QTest::newRow("more than a slice") << qint64(100) << taken(1, QByteArray("abcde"), 0) << false;
    QTest::newRow("text where the bytes were")
        << qint64(100) << GuardedRun{true, QVariantList{1.0, QStringLiteral("ab"), 0.0}} << false;
    QTest::newRow("a state it does not know") << qint64(100) << taken(7, QByteArray("ab"), 0) << false;
    QTest::newRow("no list") << qint64(100) << GuardedRun{true, QVariant(QByteArray("ab"))} << false;
    QTest::newRow("a short list") << qint64(100) << GuardedRun{true, QVariantList{1.0, QByteArray("ab")}} << false;
}

// However it fails, it ends once, without a body, and the page is told to forget the request.
void TestStreamedBody::endsBadly()
{
    QFETCH(qint64, limit);
    QFETCH(GuardedRun, run);
    QFETCH(bool, overLimit);

    FakePage page;
    auto heard = std::make_shared<Heard>();
    const auto stream = startOn(page, heard, limit);
    page.answer(0, run);
    QTRY_COMPARE(heard->times, 1);
    QCOMPARE(heard->end.body, std::nullopt);
    QCOMPARE(heard->end.overLimit, overLimit);
    QVERIFY(page.dropped());
    QVERIFY(stream->isOver());
    settle();
    QCOMPARE(heard->times, 1);
}

void TestStreamedBody::nothingComesAfterCancel()
{
    FakePage page;
    auto heard = std::make_shared<Heard>();
    const auto stream = startOn(page, heard);
    page.answer(0, taken(0, QByteArray("ab"), 8));
    const qsizetype asked = page.takes();
    QCOMPARE(asked, 3);

    // A new document: the stream stops, and the page is told to stop reading.
    stream->cancel();
    QVERIFY(page.dropped());
    // What the old document still sends is dropped: no end is heard, nothing more is asked.
    page.answer(1, taken(0, QByteArray("cdef"), 4));
    page.answer(2, taken(1, QByteArray("ghij"), 0));
    stream->nudge();
    settle();
    QCOMPARE(heard->times, 0);
    QCOMPARE(page.takes(), asked);
}

QTEST_GUILESS_MAIN(TestStreamedBody)
#include "test_streamed_body.moc"
