/*
 * Checks how replyreader turns a reply into a JSON value or an error, one table row per case. Each
 * row builds an OvReply: either an OvError that should pass through unchanged, or an OvResponse
 * with a status and body. The row then reads it as an object, an array or any value. A success is
 * written back with ojson::write and compared as text. A failure is checked for kind, text and
 * whether it counts as a request failure. That last flag must match replyreader::requestFailed on
 * the unread reply, so a caller can tell a failed request before reading it.
 */
#include "services/ReplyReader.h"

#include "services/web/bridge/PendingFetches.h"

#include <QTest>

namespace {
// Picks the reader the test calls; Anything reaches replyreader::any through the switch's default
// branch.
enum Shape { AnObject, AnArray, Anything };
// Must differ from every int(OvError::Kind) used in the table, or an error row would be built as
// an OvResponse instead.
constexpr int kAnswer = -1; // the reply is an answer, not an error; as an expected kind: a value

// The int cast lets kinds share the int columns with kAnswer; QTest needs the streamed type to
// match the column type.
int kindOf(OvError::Kind kind)
{
    return int(kind);
}
} // namespace

class TestReplyReader : public QObject {
    Q_OBJECT
private slots:
    void readsAnswers_data();
    void readsAnswers();
};

void TestReplyReader::readsAnswers_data()
{
    QTest::addColumn<int>("errorKind"); // kAnswer: an answer with status and body
    // Read only on answer rows; error rows pass 0.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("kind"); // kAnswer: a value, written back as `text`
    // On error rows this is both the text the error is built with and the text expected back, so
    // passed-through errors must keep their words.
    QTest::addColumn<QString>("text");
    // Expected from requestFailed on the reply and from isRequestFailure on the error; rows that
    // read a value pass false.
    QTest::addColumn<bool>("requestFailure");

    const int network = kindOf(OvError::Kind::Network), status = kindOf(OvError::Kind::Status),
              unreadable = kindOf(OvError::Kind::Unreadable), signIn = kindOf(OvError::Kind::NotSignedIn);
    // Sign-in rows expect the reader's own text, so nothing from the page's body reaches the
    // error.
    const QString signInText = replyreader::kSignInText;

    // Errors that already exist come back with the same kind and text, and each counts as a failed
    // request.
    QTest::newRow("transport failure as it is")
        << network << 0 << QByteArray() << int(AnObject) << network << "Connection refused" << true;
    QTest::newRow("time limit as it is") << kindOf(OvError::Kind::TimedOut) << 0 << QByteArray() << int(AnObject)
                                         << kindOf(OvError::Kind::TimedOut) << "No answer within 12 s" << true;
    QTest::newRow("size limit as it is") << kindOf(OvError::Kind::TooLarge) << 0 << QByteArray() << int(Anything)
                                         << kindOf(OvError::Kind::TooLarge) << "Too large" << true;
    QTest::newRow("bad address as it is") << kindOf(OvError::Kind::BadAddress) << 0 << QByteArray() << int(AnArray)
                                          << kindOf(OvError::Kind::BadAddress) << "Not an http URL" << true;
    // The failed-fetch status becomes a Network error reading "HTTP 599", even with an empty body,
    // and counts as a failed request; the next row shows a parseable body does not change that.
    QTest::newRow("the page route's failed fetch") << kAnswer << bridge::PendingFetches::kFailedStatus << QByteArray()
                                                   << int(AnObject) << network << "HTTP 599" << true;
    QTest::newRow("599 with a JSON body is still a failed request")
        << kAnswer << 599 << QByteArray("{}") << int(AnObject) << network << "HTTP 599" << true;
    // Other non-200 statuses become Status errors that are not request failures, and the body is
    // never parsed: a JSON error on 401 or HTML on 500 both give "HTTP <status>".
    QTest::newRow("401") << kAnswer << 401 << QByteArray("{\"error\":\"no\"}") << int(AnObject) << status << "HTTP 401"
                         << false;
    QTest::newRow("500") << kAnswer << 500 << QByteArray("{}") << int(Anything) << status << "HTTP 500" << false;
    // Only 200 is read as JSON: 204 and 201 are Status errors even when the body would parse.
    QTest::newRow("204 is not a JSON answer")
        << kAnswer << 204 << QByteArray() << int(AnObject) << status << "HTTP 204" << false;
    QTest::newRow("201 is not a JSON answer")
        << kAnswer << 201 << QByteArray("{}") << int(AnObject) << status << "HTTP 201" << false;
    // On 200, a body whose first byte after leading whitespace is markup becomes NotSignedIn,
    // whatever shape was asked for.
    QTest::newRow("sign-in page after a blank line")
        << kAnswer << 200 << QByteArray("\n\n  <!doctype html><html><body>Sign in</body></html>") << int(AnObject)
        << signIn << signInText << false;
    QTest::newRow("sign-in page after a byte-order mark")
        << kAnswer << 200 << QByteArray("\xEF\xBB\xBF\r\n<html>") << int(Anything) << signIn << signInText << false;
    QTest::newRow("an HTML error page on 500 is a status")
        << kAnswer << 500 << QByteArray("<html>") << int(AnObject) << status << "HTTP 500" << false;
    // A parseable body of the wrong shape is Unreadable, and the message names the shape that was
    // wanted.
    QTest::newRow("array asked as an object") << kAnswer << 200 << QByteArray("[1]") << int(AnObject) << unreadable
                                              << "The answer is not a JSON object" << false;
    QTest::newRow("object asked as an array") << kAnswer << 200 << QByteArray("{}") << int(AnArray) << unreadable
                                              << "The answer is not a JSON array" << false;
    // Parse failures carry the parser's message and offset: the cut-short body is 9 bytes, so it
    // ends at 9; the empty body ends at 0.
    QTest::newRow("garbage") << kAnswer << 200 << QByteArray("\x01\xFFgarbage") << int(Anything) << unreadable
                             << "The answer is not JSON (Unexpected character at 0)" << false;
    QTest::newRow("empty body") << kAnswer << 200 << QByteArray() << int(AnObject) << unreadable
                                << "The answer is not JSON (Unexpected end at 0)" << false;
    QTest::newRow("cut short") << kAnswer << 200 << QByteArray("{\"a\":[1,2") << int(AnObject) << unreadable
                               << "The answer is not JSON (Unexpected end at 9)" << false;
    // Surrounding whitespace is ignored, and keys come back in the order received (nvme, cpu,
    // acpitz), not sorted.
    QTest::newRow("object in the order sent")
        << kAnswer << 200 << QByteArray(" {\"temps_c\":{\"nvme\":41,\"cpu\":55.5,\"acpitz\":30}}\n") << int(AnObject)
        << kAnswer << R"({"temps_c":{"nvme":41,"cpu":55.5,"acpitz":30}})" << false;
    QTest::newRow("array") << kAnswer << 200 << QByteArray("[3,1]") << int(AnArray) << kAnswer << "[3,1]" << false;
    QTest::newRow("any document") << kAnswer << 200 << QByteArray("42") << int(Anything) << kAnswer << "42" << false;
    QTest::newRow("a text that begins with <")
        << kAnswer << 200 << QByteArray("\"<b>\"") << int(Anything) << kAnswer << R"("\u003cb\u003e")" << false;
}

void TestReplyReader::readsAnswers()
{
    QFETCH(int, errorKind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, shape);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, requestFailure);

    // The OvResponse's third member is left empty; the error's text comes from the text column.
    const OvReply reply =
        errorKind == kAnswer ? OvReply(OvResponse{status, body, {}}) : OvReply(OvError{OvError::Kind(errorKind), text});
    OvResult<ojson::Value> read;
    switch (shape) {
    case AnObject: read = replyreader::object(reply); break;
    case AnArray: read = replyreader::array(reply); break;
    default: read = replyreader::any(reply); break;
    }

    // Told before reading, the same way.
    QCOMPARE(replyreader::requestFailed(reply), kind != kAnswer && requestFailure);
    // Comparing written text checks both the values and the member order.
    if (kind == kAnswer) {
        QVERIFY2(read.ok(), qPrintable(read.error().text));
        QCOMPARE(QString::fromUtf8(ojson::write(*read)), text);
        return;
    }
    // isRequestFailure on the error must agree with requestFailed on the reply, which was checked
    // above.
    QVERIFY(!read.ok());
    QCOMPARE(int(read.error().kind), kind);
    QCOMPARE(read.error().text, text);
    QCOMPARE(replyreader::isRequestFailure(read.error()), requestFailure);
}

QTEST_GUILESS_MAIN(TestReplyReader)
#include "test_reply_reader.moc"
