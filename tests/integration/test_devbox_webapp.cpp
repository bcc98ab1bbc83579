// The development appliance's web application as the web shell meets it: the gateway cookie a page
// opened with the access key receives, sign-in and sessions, resuming a session by its id, direct
// messages, and the page objects and scripts the shell relies on.
#include "DevboxBrowser.h"
#include "DevboxProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QTest>

using devboxbrowser::Answer;
using devboxbrowser::Browser;
using devboxbrowser::Headers;

namespace {
// Same compile-time key as in the other devbox tests.
const QByteArray kAccessKey = QByteArrayLiteral(ORVANE_TEST_ACCESS_KEY);
// Name of the key header, sent both with the right key and with wrong values.
const QByteArray kKeyHeader = QByteArrayLiteral("X-OV-Zavudo-Key");
// Marker for the sign-in page: any body holding the form that posts to /login.
const QByteArray kSignInForm = QByteArrayLiteral("action=\"/login\"");
// Two users, ada and bob, with their passwords; given these, the default demo user is refused, as
// a sign-in row checks.
const QStringList kUsers{QStringLiteral("--user"), QStringLiteral("ada:lovelace"), QStringLiteral("--user"),
                         QStringLiteral("bob:builder")};

// The key header with the right key, which opens pages but earns no gateway cookie.
const Headers kWithKey{{kKeyHeader, kAccessKey}};

// The id a signed-in page hands its scripts for sessionStorage.
QByteArray pageSessionId(const QByteArray &page)
{
    // Compiled once; captures a run of lowercase hex digits, so an id in other characters or a
    // changed tag gives no match.
    static const QRegularExpression meta(QStringLiteral("<meta name=\"ov-session\" content=\"([0-9a-f]+)\">"));
    // No match yields an empty capture, so a page without a session gives an empty id.
    return meta.match(QString::fromUtf8(page)).captured(1).toUtf8();
}

// Signs in through the form; returns the page's session id (empty when it failed).
QByteArray signIn(Browser &browser, const QString &user, const QString &password)
{
    // The form goes with the key header so the gate is passed whatever cookies the browser holds.
    const Answer answer = browser.postForm(
        QStringLiteral("/login"), {{QStringLiteral("user"), user}, {QStringLiteral("password"), password}}, kWithKey);
    // Only 303 counts; a refused sign-in answers 200 with the form again.
    if (answer.status != 303)
        return {};
    // The id is read from the home page fetched next, which carries the session cookie set by the
    // 303.
    return pageSessionId(browser.get(QStringLiteral("/"), kWithKey).body);
}
} // namespace

class TestDevboxWebapp : public QObject {
    Q_OBJECT
private slots:
    void gateway_data();
    void gateway();
    void gatewayCookieAloneGetsIn();
    void plainPortNeedsNothing();
    void signInChecksThePassword_data();
    void signInChecksThePassword();
    void jsonWithoutSessionAnswersTheSignInPage_data();
    void jsonWithoutSessionAnswersTheSignInPage();
    void sessionResumesByItsId_data();
    void sessionResumesByItsId();
    void directMessageArrivesOnceAndStaysText();
    void pagesCarryWhatTheShellUses_data();
    void pagesCarryWhatTheShellUses();
};

void TestDevboxWebapp::gateway_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("gatewayCookie");

    // Root with the key in the mkey query, the only way in these rows to trade the key for a
    // gateway cookie.
    const QString withKey = QStringLiteral("/?mkey=") + QString::fromLatin1(kAccessKey);
    QTest::newRow("nothing") << "/" << Headers{} << 401 << false;
    // The key header opens the page but sets no gateway cookie.
    QTest::newRow("key header") << "/" << kWithKey << 200 << false;
    QTest::newRow("mkey query") << withKey << Headers{} << 200 << true;
    QTest::newRow("mkey query on a page path")
        << QStringLiteral("/try?mkey=") + QString::fromLatin1(kAccessKey) << Headers{} << 200 << true;
    // A different key value is refused.
    QTest::newRow("wrong mkey") << QStringLiteral("/?mkey=dev-zavudo-key-0002") << Headers{} << 401 << false;
    // One extra character is refused: the key must match exactly, not as a prefix.
    QTest::newRow("mkey with a tail") << withKey + QStringLiteral("x") << Headers{} << 401 << false;
    QTest::newRow("wrong key header") << "/" << Headers{{kKeyHeader, "dev-zavudo-key-0002"}} << 401 << false;
    // When header and query disagree, the right query still gets in and sets the cookie.
    QTest::newRow("wrong key header, right mkey") << withKey << Headers{{kKeyHeader, "nope"}} << 200 << true;
    // An ov_gate value of 64 'a' characters that this run did not issue is refused, as is an empty
    // one.
    QTest::newRow("forged gateway cookie")
        << "/" << Headers{{"Cookie", "ov_gate=" + QByteArray(64, 'a')}} << 401 << false;
    QTest::newRow("empty gateway cookie") << "/" << Headers{{"Cookie", "ov_gate="}} << 401 << false;
}

void TestDevboxWebapp::gateway()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(Headers, headers);
    QFETCH(int, status);
    QFETCH(bool, gatewayCookie);

    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    Browser browser(devbox.port());
    // A fresh Browser per row, so no earlier cookie affects the answer.
    const Answer answer = browser.get(pathAndQuery, headers);
    QCOMPARE(answer.status, status);
    // An absent cookie has an empty value, which the next comparison treats as no cookie.
    const QNetworkCookie cookie = answer.cookie("ov_gate");
    QCOMPARE(!cookie.value().isEmpty(), gatewayCookie);
    // Attributes are checked only when a cookie was set: HttpOnly hides it from scripts, SameSite
    // Lax and path / cover the whole site.
    if (gatewayCookie) {
        QVERIFY(cookie.isHttpOnly());
        QCOMPARE(cookie.sameSitePolicy(), QNetworkCookie::SameSite::Lax);
        QCOMPARE(cookie.path(), QStringLiteral("/"));
    }
}

void TestDevboxWebapp::gatewayCookieAloneGetsIn()
{
    DevboxProcess devbox;
    // A second appliance running at the same time, whose gateway cookie must differ and be refused
    // here.
    DevboxProcess otherRun;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));
    QVERIFY2(otherRun.start({}, 0, false, &error), qPrintable(error));

    Browser browser(devbox.port());
    // The mkey visit stores the gateway cookie in this browser's jar; the gets below send only
    // that.
    const Answer opened = browser.get(QStringLiteral("/?mkey=") + QString::fromLatin1(kAccessKey));
    QCOMPARE(opened.status, 200);
    const QByteArray gateValue = opened.cookie("ov_gate").value();
    QVERIFY(!gateValue.isEmpty());
    // The page's own requests carry only the cookie.
    for (const QString &path : {QStringLiteral("/"), QStringLiteral("/static/js/dm.js"),
                                QStringLiteral("/static/css/app.css"), QStringLiteral("/api/heartbeat")})
        QVERIFY2(browser.get(path).status == 200, qPrintable(path));
    // Signing in then works in the same browser.
    QVERIFY(!signIn(browser, QStringLiteral("demo"), QStringLiteral("demo")).isEmpty());

    // The same cookie means nothing to another run of the appliance, nor its cookie to this one.
    Browser stranger(otherRun.port());
    // The second run issues its own cookie for the same key.
    const QByteArray otherGate =
        stranger.get(QStringLiteral("/?mkey=") + QString::fromLatin1(kAccessKey)).cookie("ov_gate").value();
    QVERIFY(!otherGate.isEmpty());
    // The values differ between runs although the key is the same, so the cookie is tied to one
    // run.
    QVERIFY(otherGate != gateValue);
    // Fresh browsers send only the cookie named in the header, so each run sees just the other
    // run's cookie and answers 401.
    QCOMPARE(Browser(devbox.port()).get(QStringLiteral("/"), {{"Cookie", "ov_gate=" + otherGate}}).status, 401);
    QCOMPARE(Browser(otherRun.port()).get(QStringLiteral("/"), {{"Cookie", "ov_gate=" + gateValue}}).status, 401);

    // Neither the key nor a cookie value reaches the request log.
    const QByteArray log = devbox.rawLog();
    // The script path is logged, showing these requests reached the log, while the key and both
    // cookie values are absent.
    QVERIFY(log.contains("/static/js/dm.js"));
    QVERIFY(!log.contains(kAccessKey));
    QVERIFY(!log.contains(gateValue));
    QVERIFY(!log.contains(otherGate));
}

void TestDevboxWebapp::plainPortNeedsNothing()
{
    DevboxProcess devbox;
    QString error;
    // The devbox is started with 80, and this test talks to port 80 directly rather than to
    // devbox.port().
    QVERIFY2(devbox.start({}, 80, false, &error), qPrintable(error));
    Browser browser(80);
    const Answer root = browser.get(QStringLiteral("/"));
    // The root answers 200 with the sign-in form, without any key or cookie.
    QCOMPARE(root.status, 200);
    QVERIFY(root.body.contains(kSignInForm));
    QCOMPARE(browser.get(QStringLiteral("/static/js/dm.js")).status, 200);
    // No key travels on the plain port, so there is nothing to trade for a cookie either.
    QVERIFY(
        browser.get(QStringLiteral("/?mkey=") + QString::fromLatin1(kAccessKey)).cookie("ov_gate").value().isEmpty());
}

void TestDevboxWebapp::signInChecksThePassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");

    // The rows check exact matching: a changed case, a prefix, an extra character, another user's
    // password, an empty password and an unknown user are all refused.
    QTest::newRow("right password") << "ada"
                                    << "lovelace" << true;
    QTest::newRow("second user") << "bob"
                                 << "builder" << true;
    QTest::newRow("wrong password") << "ada"
                                    << "lovelacE" << false;
    QTest::newRow("password prefix") << "ada"
                                     << "love" << false;
    QTest::newRow("password with a tail") << "ada"
                                          << "lovelace!" << false;
    QTest::newRow("another user's password") << "ada"
                                             << "builder" << false;
    QTest::newRow("empty password") << "ada"
                                    << "" << false;
    QTest::newRow("unknown user") << "eve"
                                  << "lovelace" << false;
    // kUsers replaces the default user, so demo/demo fails here while tests started without --user
    // use it.
    QTest::newRow("default user replaced by --user") << "demo"
                                                     << "demo" << false;
}

void TestDevboxWebapp::signInChecksThePassword()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);

    DevboxProcess devbox;
    QString error;
    // Started with ada and bob as the only users.
    QVERIFY2(devbox.start(kUsers, 0, false, &error), qPrintable(error));
    Browser browser(devbox.port());
    const Answer answer = browser.postForm(
        QStringLiteral("/login"), {{QStringLiteral("user"), user}, {QStringLiteral("password"), password}}, kWithKey);
    // Read in both branches; on refusal its value must be empty.
    const QNetworkCookie session = answer.cookie("ov_session");
    if (accepted) {
        QCOMPARE(answer.status, 303);
        // Success redirects to the root.
        QCOMPARE(answer.location, QByteArray("/"));
        QVERIFY(!session.value().isEmpty());
        QVERIFY(session.isHttpOnly());
        const QByteArray home = browser.get(QStringLiteral("/"), kWithKey).body;
        QVERIFY(home.contains("Hello, " + user.toUtf8()));
        // The id the page hands its scripts equals the session cookie's value.
        QCOMPARE(pageSessionId(home), session.value());
        // /api/me reports the signed-in name.
        QCOMPARE(browser.get(QStringLiteral("/api/me"), kWithKey).json().value("user").toString(), user);
    } else {
        // A refused sign-in is answered 200 with the form and its message, not with a redirect.
        QCOMPARE(answer.status, 200);
        QVERIFY(session.value().isEmpty());
        QVERIFY(answer.body.contains("Wrong name or password."));
        QVERIFY(browser.get(QStringLiteral("/"), kWithKey).body.contains(kSignInForm));
    }
    // The form's fields stay out of the request log.
    QVERIFY(password.isEmpty() || !devbox.rawLog().contains(password.toUtf8()));
}

void TestDevboxWebapp::jsonWithoutSessionAnswersTheSignInPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("member");

    // member is the name each JSON endpoint answers with once signed in.
    QTest::newRow("who am I") << "/api/me"
                              << "user";
    QTest::newRow("message poll") << "/api/dm/poll"
                                  << "messages";
}

void TestDevboxWebapp::jsonWithoutSessionAnswersTheSignInPage()
{
    QFETCH(QString, path);
    QFETCH(QString, member);

    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start({}, 0, false, &error), qPrintable(error));

    Browser visitor(devbox.port());
    // Even with the key, no session means status 200 with the HTML sign-in page instead of JSON.
    const Answer signedOut = visitor.get(path, kWithKey);
    QCOMPARE(signedOut.status, 200);
    QVERIFY(signedOut.contentType.startsWith("text/html"));
    QVERIFY(signedOut.body.contains(kSignInForm));

    Browser user(devbox.port());
    // A second browser signs in so that its own jar holds the session.
    QVERIFY(!signIn(user, QStringLiteral("demo"), QStringLiteral("demo")).isEmpty());
    const Answer signedIn = user.get(path, kWithKey);
    QCOMPARE(signedIn.status, 200);
    QVERIFY(signedIn.contentType.startsWith("application/json"));
    // Signed in, the answer is JSON carrying the expected member.
    QVERIFY(signedIn.json().contains(member));

    // Signing out ends the session for good.
    QCOMPARE(user.post(QStringLiteral("/logout"), {}, "application/x-www-form-urlencoded", kWithKey).status, 303);
    // After logout the same browser gets the sign-in page again, so a session cookie it may still
    // hold no longer works.
    QVERIFY(user.get(path, kWithKey).body.contains(kSignInForm));
}

void TestDevboxWebapp::sessionResumesByItsId_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("resumed");

    // which picks how the id below is altered before it is sent.
    QTest::newRow("live id") << "live" << true;
    QTest::newRow("unknown id") << "unknown" << false;
    QTest::newRow("live id cut short") << "prefix" << false;
    QTest::newRow("empty id") << "empty" << false;
    QTest::newRow("id after sign-out") << "signed out" << false;
}

void TestDevboxWebapp::sessionResumesByItsId()
{
    QFETCH(QString, which);
    QFETCH(bool, resumed);

    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start(kUsers, 0, false, &error), qPrintable(error));
    Browser before(devbox.port());
    // bob signs in; his page's session id is the value to be resumed.
    const QByteArray liveId = signIn(before, QStringLiteral("bob"), QStringLiteral("builder"));
    QVERIFY(!liveId.isEmpty());
    QByteArray id = liveId;
    // unknown keeps the length but is all zeros, prefix drops the last character, empty sends an
    // empty string, and signed out keeps the id but ends its session first.
    if (which == QLatin1String("unknown"))
        id = QByteArray(liveId.size(), '0');
    else if (which == QLatin1String("prefix"))
        id = liveId.left(liveId.size() - 1);
    else if (which == QLatin1String("empty"))
        id.clear();
    else if (which == QLatin1String("signed out"))
        before.post(QStringLiteral("/logout"), {}, "application/x-www-form-urlencoded", kWithKey);

    // A fresh cookie jar, as after a restart, with only the id the page stored.
    Browser after(devbox.port());
    // The body is a JSON object with the id as a string.
    const QByteArray body = QJsonDocument(QJsonObject{{"id", QString::fromLatin1(id)}}).toJson();
    const Answer answer = after.post(QStringLiteral("/api/session/resume"), body, "application/json", kWithKey);
    // 200 for a resumed session and 403 otherwise; the "resumed" member must agree in both cases.
    QCOMPARE(answer.status, resumed ? 200 : 403);
    QCOMPARE(answer.json().value("resumed").toBool(), resumed);
    const Answer me = after.get(QStringLiteral("/api/me"), kWithKey);
    if (resumed) {
        // Resuming gives the new browser bob's session with the same id, not a fresh one.
        QCOMPARE(me.json().value("user").toString(), QStringLiteral("bob"));
        QCOMPARE(pageSessionId(after.get(QStringLiteral("/"), kWithKey).body), liveId);
    } else {
        // A refused resume sets no session cookie, so the fresh browser stays signed out.
        QVERIFY(answer.cookie("ov_session").value().isEmpty());
        QVERIFY(me.body.contains(kSignInForm));
    }
    // The session id must never appear in the request log, in any row.
    QVERIFY(!devbox.rawLog().contains(liveId));
}

void TestDevboxWebapp::directMessageArrivesOnceAndStaysText()
{
    DevboxProcess devbox;
    QString error;
    QVERIFY2(devbox.start(kUsers, 0, false, &error), qPrintable(error));
    Browser ada(devbox.port());
    Browser bob(devbox.port());
    QVERIFY(!signIn(ada, QStringLiteral("ada"), QStringLiteral("lovelace")).isEmpty());
    QVERIFY(!signIn(bob, QStringLiteral("bob"), QStringLiteral("builder")).isEmpty());

    // Markup, an ampersand and quotes, to show the text is kept as sent and escaped only when
    // placed in HTML.
    const QString hostileText = QStringLiteral("<script>alert(1)</script> & \"quotes\"");
    const QString hostileFrom = QStringLiteral("<b>Mallory</b>");
    // Posted by ada to herself; "from" is free text and need not name an account.
    const Answer sent = ada.postForm(QStringLiteral("/dev/dm"),
                                     {{QStringLiteral("from"), hostileFrom},
                                      {QStringLiteral("text"), hostileText},
                                      {QStringLiteral("to"), QStringLiteral("ada")}},
                                     kWithKey);
    QCOMPARE(sent.status, 200);

    // The first poll returns the one message, with text and from exactly as sent.
    const QJsonArray first = ada.get(QStringLiteral("/api/dm/poll"), kWithKey).json().value("messages").toArray();
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.at(0).toObject().value("text").toString(), hostileText);
    QCOMPARE(first.at(0).toObject().value("from").toString(), hostileFrom);
    // A second poll still has a "messages" member, now empty: each message is handed out once.
    const Answer again = ada.get(QStringLiteral("/api/dm/poll"), kWithKey);
    QVERIFY(again.json().contains("messages"));
    QVERIFY(again.json().value("messages").toArray().isEmpty());
    // Addressed to ada only.
    QVERIFY(bob.get(QStringLiteral("/api/dm/poll"), kWithKey).json().value("messages").toArray().isEmpty());

    const QByteArray home = ada.get(QStringLiteral("/"), kWithKey).body;
    // The home page shows the message with <, >, & and quotes entity-escaped, and the raw markup
    // must not appear.
    QVERIFY(home.contains("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;quotes&quot;"));
    QVERIFY(home.contains("&lt;b&gt;Mallory&lt;/b&gt;"));
    QVERIFY(!home.contains("<script>alert(1)"));
    QVERIFY(!home.contains("<b>Mallory"));

    // Made-up messages are for development on this machine; bad ones are refused.
    QCOMPARE(ada.postForm(QStringLiteral("/dev/dm"), {{QStringLiteral("text"), QStringLiteral("no sender")}}, kWithKey)
                 .status,
             400);
    // An unknown recipient answers 404, while the request above, with neither from nor to, answers
    // 400.
    QCOMPARE(ada.postForm(QStringLiteral("/dev/dm"),
                          {{QStringLiteral("from"), QStringLiteral("x")},
                           {QStringLiteral("text"), QStringLiteral("y")},
                           {QStringLiteral("to"), QStringLiteral("nobody")}},
                          kWithKey)
                 .status,
             404);
}

void TestDevboxWebapp::pagesCarryWhatTheShellUses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArrayList>("expected");

    // The home lists ada and bob in the topUsers element and loads the message and session
    // scripts.
    QTest::newRow("home") << "/" << QByteArray("text/html")
                          << QByteArrayList{"id=\"topUsers\"", "<li>ada <span", "<li>bob</li>",
                                            "<script src=\"/static/js/dm.js\"></script>",
                                            "<script src=\"/static/js/session.js\"></script>"};
    // The message script polls with same-origin credentials and hands each message to the native
    // OVNotify bridge as JSON.
    QTest::newRow("direct-message script")
        << "/static/js/dm.js" << QByteArray("text/javascript")
        << QByteArrayList{"window.__ovDM = true;", "fetch('/api/dm/poll', {credentials: 'same-origin'",
                          "window.OVNotify.postMessage(JSON.stringify({title: 'Message from ' + message.from, body: "
                          "message.text}))"};
    // The session script stores the meta id under ov_session_id in sessionStorage, posts it to the
    // resume endpoint and reloads.
    QTest::newRow("session script") << "/static/js/session.js" << QByteArray("text/javascript")
                                    << QByteArrayList{"'ov_session_id'", "sessionStorage.setItem(kIdKey, meta.content)",
                                                      "'/api/session/resume'", "location.reload()"};
    QTest::newRow("music page") << "/create/music" << QByteArray("text/html")
                                << QByteArrayList{"data-kind=\"music\"",
                                                  "<script src=\"/static/js/jobs.js\"></script>"};
    QTest::newRow("image page") << "/create/image" << QByteArray("text/html")
                                << QByteArrayList{"data-kind=\"image\"",
                                                  "<script src=\"/static/js/jobs.js\"></script>"};
    // The job script offers save and clear for a page's state and calls them with the page's kind.
    QTest::newRow("job script") << "/static/js/jobs.js" << QByteArray("text/javascript")
                                << QByteArrayList{"window.ovJob = {", "save: function (page, data)",
                                                  "clear: function (page)", "window.ovJob.save(kind, {",
                                                  "window.ovJob.clear(kind)"};
    // The browser page links to the other origin and to /errors.
    QTest::newRow("browser page") << "/try" << QByteArray("text/html")
                                  << QByteArrayList{"<script src=\"/static/js/try.js\"></script>", "id=\"otherOrigin\"",
                                                    "href=\"/errors\""};
    QTest::newRow("browser script") << "/static/js/try.js" << QByteArray("text/javascript")
                                    << QByteArrayList{"alert('Hello from the appliance')", "window.open('/opened')"};
    QTest::newRow("voice page") << "/voice" << QByteArray("text/html")
                                << QByteArrayList{"<script src=\"/static/js/voice.js\"></script>", "id=\"recordStart\"",
                                                  "id=\"recordStop\"", "<audio id=\"voiceTake\""};
    // The voice script sends commands over the OVVoice bridge and plays a recording as base64 WAV.
    QTest::newRow("voice script") << "/static/js/voice.js" << QByteArray("text/javascript")
                                  << QByteArrayList{"window.OVVoice.postMessage(JSON.stringify({ cmd: cmd }))",
                                                    "window.ovVoiceRecording = function (base64)",
                                                    "window.ovVoiceError = function (code)",
                                                    "'data:audio/wav;base64,' + text", "item.textContent = text"};
    QTest::newRow("opened page") << "/opened" << QByteArray("text/html") << QByteArrayList{"window.open"};
    QTest::newRow("error page") << "/errors" << QByteArray("text/html")
                                << QByteArrayList{"<script src=\"/static/js/errors.js\"></script>",
                                                  "id=\"throwError\""};
    // The error script throws once on a button press and once while loading, the latter at the
    // start of a line.
    QTest::newRow("error script") << "/static/js/errors.js" << QByteArray("text/javascript")
                                  << QByteArrayList{"throw new Error('Thrown by the button')",
                                                    "\nthrow new Error('Thrown while the page loaded');"};
    QTest::newRow("drop page") << "/drop" << QByteArray("text/html")
                               << QByteArrayList{"<script src=\"/static/js/drop.js\"></script>", "id=\"dropZone\""};
    QTest::newRow("drop script") << "/static/js/drop.js" << QByteArray("text/javascript")
                                 << QByteArrayList{"window.ovNativeDragOver = function (x, y)",
                                                   "window.ovNativeDragEnd = function ()",
                                                   "window.ovNativeDrop = function (x, y, files)", ".textContent = "};
    QTest::newRow("scrolling page") << "/scroll" << QByteArray("text/html")
                                    << QByteArrayList{"<script src=\"/static/js/scroll.js\"></script>", "id=\"list\"",
                                                      "id=\"clip\"", "id=\"column\""};
    QTest::newRow("scrolling script") << "/static/js/scroll.js" << QByteArray("text/javascript")
                                      << QByteArrayList{"window.wheelSeen++"};
    // The stylesheet must hold both colours.
    QTest::newRow("style") << "/static/css/app.css" << QByteArray("text/css") << QByteArrayList{"#38BDF8", "#000"};
}

void TestDevboxWebapp::pagesCarryWhatTheShellUses()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArrayList, expected);

    DevboxProcess devbox;
    QString error;
    // The other origin's port is picked before start and passed with --other-origin-port.
    const int otherPort = DevboxProcess::unusedPort();
    QStringList args = kUsers;
    args << QStringLiteral("--other-origin-port") << QString::number(otherPort);
    QVERIFY2(devbox.start(args, 0, false, &error), qPrintable(error));
    Browser browser(devbox.port());
    // Every path is read signed in as ada.
    QVERIFY(!signIn(browser, QStringLiteral("ada"), QStringLiteral("lovelace")).isEmpty());

    const Answer answer = browser.get(path, kWithKey);
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.contentType.startsWith(contentType), answer.contentType.constData());
    // Each expected text must appear verbatim in the body.
    for (const QByteArray &text : expected)
        QVERIFY2(answer.body.contains(text), text.constData());
    // Nothing is fetched from elsewhere: no address with a scheme outside the one link that leaves.
    const QByteArray otherOrigin = "http://127.0.0.1:" + QByteArray::number(otherPort) + "/";
    QCOMPARE(answer.body.count("http://") + answer.body.count("https://"), answer.body.count(otherOrigin));

    // Only /try carries the link, and there it is also followed.
    if (path == QLatin1String("/try")) {
        QVERIFY(answer.body.contains("href=\"" + otherOrigin + "\""));
        // The other origin answers without any key: it is not the appliance.
        Browser outsider(otherPort);
        // The outsider sends no key or cookie and still gets 200 with that origin's own title.
        const Answer foreign = outsider.get(QStringLiteral("/"));
        QCOMPARE(foreign.status, 200);
        QVERIFY(foreign.body.contains("<title>Somewhere else</title>"));
    }
}

QTEST_GUILESS_MAIN(TestDevboxWebapp)
#include "test_devbox_webapp.moc"
