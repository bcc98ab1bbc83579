#include "services/web/bridge/PageMessageDispatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace bridge;

namespace {
const QString kAppliance = QStringLiteral("http://edge.lan:1337");
const QString kPageUrl = QStringLiteral("http://edge.lan:1337/app/chat");

// Small limits, so that the size rows stay readable.
Limits smallLimits()
{
    Limits limits;
    limits.messageChars = 100;
    limits.fetchDataChars = 64;
    limits.fetchMessageChars = 200;
    limits.envelopeChars = 1000;
    return limits;
}

QString absentOr(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("<absent>");
}

// Each handler call written as one line, so that a row states exactly what the page reached.
class RecordingDispatcher : public PageMessageDispatcher {
public:
    using PageMessageDispatcher::PageMessageDispatcher;
    QStringList calls;

protected:
    void onFetchResult(const OVFetch &m) override
    {
        calls << QStringLiteral("fetch id=%1 status=%2 data=%3 oversize=%4")
                     .arg(m.id)
                     .arg(m.status)
                     .arg(m.data)
                     .arg(int(m.oversize))
                + (m.size ? QStringLiteral(" size=%1").arg(*m.size) : QString())
                + (m.stream ? QStringLiteral(" stream") : QString());
    }
    void onDownload(const OVDownload &m) override
    {
        calls << QStringLiteral("download url=%1").arg(m.url.toString(QUrl::FullyEncoded));
    }
    void onVoice(const OVVoice &m) override { calls << QStringLiteral("voice command=%1").arg(absentOr(m.command)); }
    void onNotify(const OVNotify &m) override
    {
        calls << QStringLiteral("notify title=[%1] body=[%2]").arg(m.title, m.body);
    }
    void onUpload(const OVUpload &m) override
    {
        QStringList fields;
        for (auto it = m.fields.cbegin(); it != m.fields.cend(); ++it)
            fields << it.key() + u'=' + it.value();
        calls << QStringLiteral("upload accept=[%1] fields={%2} fileField=[%3] uploadUrl=[%4]")
                     .arg(m.accept, fields.join(u';'), m.fileField, m.uploadUrl);
    }
    void onUploadResult(const OVUploadResult &m) override
    {
        calls << QStringLiteral("uploadResult ok=%1 failure=%2").arg(int(m.ok)).arg(absentOr(m.failureText()));
    }
    void onAlert(const OVAlert &m) override { calls << QStringLiteral("alert text=[%1]").arg(m.text); }
    void onJob(const OVJob &m) override
    {
        calls << QStringLiteral("job event=%1 page=%2").arg(absentOr(m.event), absentOr(m.page));
    }
};

QString envelope(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// What the forwarder sends when the appliance's page posts the text `message`.
QString posted(const QString &message, const QString &origin = kAppliance, bool top = true)
{
    return envelope({{"origin", origin}, {"top", top}, {"kind", "text"}, {"value", message}});
}

// What the forwarder sends when the page posts a value that is not a text: the shim's JSON of it.
QString postedValue(const QString &json)
{
    return envelope({{"origin", kAppliance}, {"top", true}, {"kind", "json"}, {"value", json}});
}

// A page message text of exactly `length` characters on a channel whose "data" is a plain text.
QString paddedAlert(qsizetype length)
{
    const QString shell = QStringLiteral(R"({"ch":"OVAlert","data":"%1"})");
    return shell.arg(QString(length - (shell.size() - 2), u'x'));
}
} // namespace

class TestPageBridge : public QObject {
    Q_OBJECT
private slots:
    void messages_data();
    void messages();
    void sizeLimits_data();
    void sizeLimits();
    void onlyTheAppliancesMainFrameIsHeard_data();
    void onlyTheAppliancesMainFrameIsHeard();
    void realLimitsFitTogether();
    void messagesArriveInOrder();
};

void TestPageBridge::messages_data()
{
    QTest::addColumn<QString>("envelope");
    QTest::addColumn<QString>("expected"); // the handler call, or "" for none

    // OVFetch: the whole answer goes to the pending requests, which apply their own rules.
    QTest::newRow("fetch") << posted(R"({"ch":"OVFetch","id":1,"status":200,"data":"aGk="})")
                           << "fetch id=1 status=200 data=aGk= oversize=0";
    QTest::newRow("fetch: status absent")
        << posted(R"({"ch":"OVFetch","id":2,"data":""})") << "fetch id=2 status=0 data= oversize=0";
    QTest::newRow("fetch: status null") << posted(R"({"ch":"OVFetch","id":2,"status":null})")
                                        << "fetch id=2 status=0 data= oversize=0";
    QTest::newRow("fetch: status no integer a request ends with")
        << posted(R"({"ch":"OVFetch","id":2,"status":1e12})") << "fetch id=2 status=0 data= oversize=0";
    QTest::newRow("fetch: fractional id cut")
        << posted(R"({"ch":"OVFetch","id":3.9,"status":404})") << "fetch id=3 status=404 data= oversize=0";
    QTest::newRow("fetch: data not a text is an empty body")
        << posted(R"({"ch":"OVFetch","id":4,"status":200,"data":[1,2]})") << "fetch id=4 status=200 data= oversize=0";
    QTest::newRow("fetch: id absent") << posted(R"({"ch":"OVFetch","status":200,"data":""})") << "";
    QTest::newRow("fetch: id as text") << posted(R"({"ch":"OVFetch","id":"1","status":200})") << "";
    QTest::newRow("fetch: id 0") << posted(R"({"ch":"OVFetch","id":0,"status":200})") << "";
    QTest::newRow("fetch: negative id") << posted(R"({"ch":"OVFetch","id":-1,"status":200})") << "";
    QTest::newRow("fetch: id past 2^53") << posted(R"({"ch":"OVFetch","id":1e300,"status":200})") << "";
    QTest::newRow("fetch: status as text") << posted(R"({"ch":"OVFetch","id":1,"status":"200"})") << "";
    QTest::newRow("fetch: status as bool") << posted(R"({"ch":"OVFetch","id":1,"status":true})") << "";
    // A body the page kept: only its size comes.
    QTest::newRow("fetch: kept body") << posted(R"({"ch":"OVFetch","id":8,"status":200,"size":500})")
                                      << "fetch id=8 status=200 data= oversize=0 size=500";
    QTest::newRow("fetch: kept body of zero bytes") << posted(R"({"ch":"OVFetch","id":8,"status":204,"size":0})")
                                                    << "fetch id=8 status=204 data= oversize=0 size=0";
    QTest::newRow("fetch: size wins over data")
        << posted(R"({"ch":"OVFetch","id":8,"status":200,"size":2,"data":"aGk="})")
        << "fetch id=8 status=200 data= oversize=0 size=2";
    const qint64 overLimit = kFetchBodyLimitBytes + 1;
    QTest::newRow("fetch: size over the body limit")
        << posted(QStringLiteral(R"({"ch":"OVFetch","id":8,"status":200,"size":%1})").arg(overLimit))
        << QStringLiteral("fetch id=8 status=200 data= oversize=1 size=%1").arg(overLimit);
    QTest::newRow("fetch: size null is no size")
        << posted(R"({"ch":"OVFetch","id":8,"status":200,"size":null})") << "fetch id=8 status=200 data= oversize=0";
    QTest::newRow("fetch: size as text") << posted(R"({"ch":"OVFetch","id":8,"status":200,"size":"5"})") << "";
    QTest::newRow("fetch: negative size") << posted(R"({"ch":"OVFetch","id":8,"status":200,"size":-1})") << "";
    QTest::newRow("fetch: fractional size") << posted(R"({"ch":"OVFetch","id":8,"status":200,"size":2.5})") << "";
    QTest::newRow("fetch: size past 2^53") << posted(R"({"ch":"OVFetch","id":8,"status":200,"size":1e300})") << "";
    QTest::newRow("fetch: size as an object") << posted(R"({"ch":"OVFetch","id":8,"status":200,"size":{}})") << "";
    // A body the page streams: only that it does.
    QTest::newRow("fetch: streamed body") << posted(R"({"ch":"OVFetch","id":8,"status":200,"stream":true})")
                                          << "fetch id=8 status=200 data= oversize=0 stream";
    QTest::newRow("fetch: stream wins over size and data")
        << posted(R"({"ch":"OVFetch","id":8,"status":200,"stream":true,"size":5,"data":"aGk="})")
        << "fetch id=8 status=200 data= oversize=0 stream";
    QTest::newRow("fetch: stream false is an inline answer")
        << posted(R"({"ch":"OVFetch","id":8,"status":200,"stream":false,"data":"aGk="})")
        << "fetch id=8 status=200 data=aGk= oversize=0";
    QTest::newRow("fetch: stream as text is no stream")
        << posted(R"({"ch":"OVFetch","id":8,"status":200,"stream":"true","data":"aGk="})")
        << "fetch id=8 status=200 data=aGk= oversize=0";

    // OVDownload
    QTest::newRow("download") << posted(R"({"ch":"OVDownload","data":"http://edge.lan:1337/files/a%20b.zip"})")
                              << "download url=http://edge.lan:1337/files/a%20b.zip";
    QTest::newRow("download: relative link")
        << posted(R"({"ch":"OVDownload","data":"/files/x.png"})") << "download url=/files/x.png";
    QTest::newRow("download: data absent") << posted(R"({"ch":"OVDownload"})") << "";
    QTest::newRow("download: data empty") << posted(R"({"ch":"OVDownload","data":""})") << "";
    QTest::newRow("download: not a URL") << posted(R"({"ch":"OVDownload","data":"http://exa mple/x"})") << "";
    QTest::newRow("download: data as number") << posted(R"({"ch":"OVDownload","data":5})") << "";

    // OVVoice
    QTest::newRow("voice") << posted(R"({"ch":"OVVoice","data":"{\"cmd\":\"start\"}"})")
                           << R"(voice command={"cmd":"start"})";
    QTest::newRow("voice: data absent stays absent") << posted(R"({"ch":"OVVoice"})") << "voice command=<absent>";
    QTest::newRow("voice: data null stays absent")
        << posted(R"({"ch":"OVVoice","data":null})") << "voice command=<absent>";
    QTest::newRow("voice: data as object") << posted(R"({"ch":"OVVoice","data":{"cmd":"start"}})") << "";

    // OVNotify
    QTest::newRow("notify: trimmed") << posted(
        R"({"ch":"OVNotify","data":"{\"title\":\"  Ana \\n\",\"body\":\"\\thi  \"}"})")
                                     << "notify title=[Ana] body=[hi]";
    QTest::newRow("notify: empty title") << posted(R"({"ch":"OVNotify","data":"{\"title\":\"  \",\"body\":\"hi\"}"})")
                                         << "notify title=[New message] body=[hi]";
    QTest::newRow("notify: title absent")
        << posted(R"({"ch":"OVNotify","data":"{\"body\":\"hi\"}"})") << "notify title=[New message] body=[hi]";
    QTest::newRow("notify: body absent") << posted(R"({"ch":"OVNotify","data":"{\"title\":\"Ana\"}"})")
                                         << "notify title=[Ana] body=[]";
    QTest::newRow("notify: markup stays text")
        << posted(R"({"ch":"OVNotify","data":"{\"title\":\"<b>Ana</b>\",\"body\":\"<img src=x>\"}"})")
        << "notify title=[<b>Ana</b>] body=[<img src=x>]";
    QTest::newRow("notify: both blank") << posted(R"({"ch":"OVNotify","data":"{\"title\":\" \",\"body\":\"\"}"})")
                                        << "";
    QTest::newRow("notify: data absent") << posted(R"({"ch":"OVNotify"})") << "";
    QTest::newRow("notify: data not JSON") << posted(R"({"ch":"OVNotify","data":"title=Ana"})") << "";
    QTest::newRow("notify: data is a JSON array") << posted(R"({"ch":"OVNotify","data":"[\"Ana\"]"})") << "";
    QTest::newRow("notify: data as object, not text")
        << posted(R"({"ch":"OVNotify","data":{"title":"Ana","body":"hi"}})") << "";
    QTest::newRow("notify: title as number")
        << posted(R"({"ch":"OVNotify","data":"{\"title\":5,\"body\":\"hi\"}"})") << "";
    QTest::newRow("notify: body as list")
        << posted(R"({"ch":"OVNotify","data":"{\"title\":\"A\",\"body\":[\"hi\"]}"})") << "";

    // OVUpload
    QTest::newRow("upload") << posted(
        R"({"ch":"OVUpload","data":"{\"accept\":\".gguf\",\"multiple\":true,\"uploadUrl\":\"/api/models\",\"fileField\":\"file\",\"fields\":{\"kind\":\"llm\"}}"})")
                            << "upload accept=[.gguf] fields={kind=llm} fileField=[file] uploadUrl=[/api/models]";
    QTest::newRow("upload: defaults") << posted(R"({"ch":"OVUpload"})")
                                      << "upload accept=[] fields={} fileField=[model_file] uploadUrl=[]";
    QTest::newRow("upload: field values become text")
        << posted(
               R"({"ch":"OVUpload","data":"{\"fields\":{\"n\":5,\"f\":1.5,\"b\":false,\"z\":null,\"o\":{\"a\":[1]},\"s\":\"x\"}}"})")
        << R"(upload accept=[] fields={b=false;f=1.5;n=5;o={"a":[1]};s=x;z=} fileField=[model_file] uploadUrl=[])";
    QTest::newRow("upload: multiple of any type is not read")
        << posted(R"({"ch":"OVUpload","data":"{\"multiple\":\"yes\"}"})")
        << "upload accept=[] fields={} fileField=[model_file] uploadUrl=[]";
    QTest::newRow("upload: fields as list") << posted(R"({"ch":"OVUpload","data":"{\"fields\":[1]}"})") << "";
    QTest::newRow("upload: accept as number") << posted(R"({"ch":"OVUpload","data":"{\"accept\":1}"})") << "";
    QTest::newRow("upload: fileField as bool") << posted(R"({"ch":"OVUpload","data":"{\"fileField\":true}"})") << "";
    QTest::newRow("upload: uploadUrl as object") << posted(R"({"ch":"OVUpload","data":"{\"uploadUrl\":{}}"})") << "";
    QTest::newRow("upload: data not JSON") << posted(R"({"ch":"OVUpload","data":"{"})") << "";

    // OVUploadResult
    QTest::newRow("upload result: ok") << posted(R"({"ch":"OVUploadResult","ok":true,"status":200})")
                                       << "uploadResult ok=1 failure=<absent>";
    QTest::newRow("upload result: failed") << posted(R"({"ch":"OVUploadResult","ok":false,"status":413})")
                                           << "uploadResult ok=0 failure=Upload failed (413)";
    QTest::newRow("upload result: could not start") << posted(R"({"ch":"OVUploadResult","ok":false,"status":-1})")
                                                    << "uploadResult ok=0 failure=Upload failed (-1)";
    QTest::newRow("upload result: ok as text is not true")
        << posted(R"({"ch":"OVUploadResult","ok":"true","status":0})") << "uploadResult ok=0 failure=Upload failed (0)";
    QTest::newRow("upload result: ok as 1 is not true")
        << posted(R"({"ch":"OVUploadResult","ok":1,"status":500})") << "uploadResult ok=0 failure=Upload failed (500)";
    QTest::newRow("upload result: status absent")
        << posted(R"({"ch":"OVUploadResult"})") << "uploadResult ok=0 failure=Upload failed (null)";
    QTest::newRow("upload result: status as markup")
        << posted(R"({"ch":"OVUploadResult","ok":false,"status":"<i>%1</i>"})")
        << "uploadResult ok=0 failure=Upload failed (<i>%1</i>)";

    // OVAlert
    QTest::newRow("alert") << posted(R"({"ch":"OVAlert","data":"Saved <b>!</b>"})") << "alert text=[Saved <b>!</b>]";
    QTest::newRow("alert: the page's String(0)") << posted(R"({"ch":"OVAlert","data":"0"})") << "alert text=[0]";
    QTest::newRow("alert: empty, as alert(null) sends") << posted(R"({"ch":"OVAlert","data":""})") << "";
    QTest::newRow("alert: data absent") << posted(R"({"ch":"OVAlert"})") << "";
    QTest::newRow("alert: data as number") << posted(R"({"ch":"OVAlert","data":0})") << "";

    // OVJob
    QTest::newRow("job") << posted(R"({"ch":"OVJob","data":"{\"event\":\"start\",\"page\":\"image\"}"})")
                         << "job event=start page=image";
    QTest::newRow("job: keys absent") << posted(R"({"ch":"OVJob","data":"{}"})") << "job event=<absent> page=<absent>";
    QTest::newRow("job: data absent") << posted(R"({"ch":"OVJob"})") << "job event=<absent> page=<absent>";
    QTest::newRow("job: event as number") << posted(R"({"ch":"OVJob","data":"{\"event\":1,\"page\":\"x\"}"})") << "";
    QTest::newRow("job: data is a JSON text, not an object") << posted(R"({"ch":"OVJob","data":"\"start\""})") << "";

    // What the page posts, whatever the channel.
    QTest::newRow("not JSON") << posted("hello") << "";
    QTest::newRow("truncated JSON") << posted(R"({"ch":"OVAlert","data":"x")") << "";
    QTest::newRow("JSON array") << posted(R"([{"ch":"OVAlert","data":"x"}])") << "";
    QTest::newRow("JSON string of a message") << posted(R"("{\"ch\":\"OVAlert\",\"data\":\"x\"}")") << "";
    QTest::newRow("JSON number") << posted("42") << "";
    QTest::newRow("empty text") << posted("") << "";
    QTest::newRow("channel missing") << posted(R"({"data":"x"})") << "";
    QTest::newRow("channel unknown") << posted(R"({"ch":"OVEval","data":"x"})") << "";
    QTest::newRow("channel in other case") << posted(R"({"ch":"ovalert","data":"x"})") << "";
    QTest::newRow("channel as number") << posted(R"({"ch":1,"data":"x"})") << "";
    QTest::newRow("channel null") << posted(R"({"ch":null,"data":"x"})") << "";
    QTest::newRow("last of repeated keys counts, as in JSON.parse")
        << posted(R"({"ch":"OVEval","ch":"OVAlert","data":"x"})") << "alert text=[x]";

    // Values the page posted that are not texts arrive already decoded.
    QTest::newRow("decoded object") << postedValue(R"({"ch":"OVAlert","data":"from an object"})")
                                    << "alert text=[from an object]";
    QTest::newRow("decoded fetch result") << postedValue(R"({"ch":"OVFetch","id":7,"status":201,"data":"eA=="})")
                                          << "fetch id=7 status=201 data=eA== oversize=0";
    QTest::newRow("decoded String object is parsed as a text")
        << postedValue(R"("{\"ch\":\"OVAlert\",\"data\":\"boxed\"}")") << "alert text=[boxed]";
    QTest::newRow("decoded String object that is not JSON") << postedValue(R"("hello")") << "";
    QTest::newRow("decoded number") << postedValue("42") << "";
    QTest::newRow("decoded array") << postedValue(R"([{"ch":"OVAlert","data":"x"}])") << "";
    QTest::newRow("decoded null") << postedValue("null") << "";
    QTest::newRow("decoded value that is no JSON") << postedValue("{ch:'OVAlert'}") << "";
    QTest::newRow("decoded value with text after it") << postedValue(R"("a"],["b")") << "";

    // The envelope itself.
    QTest::newRow("envelope not JSON") << "{origin"
                                       << "";
    QTest::newRow("envelope an array") << R"([{"origin":"http://edge.lan:1337","top":true,"kind":"text","value":"{}"}])"
                                       << "";
    QTest::newRow("envelope kind unknown") << envelope(
        {{"origin", kAppliance}, {"top", true}, {"kind", "html"}, {"value", R"({"ch":"OVAlert","data":"x"})"}})
                                           << "";
    QTest::newRow("envelope kind missing")
        << envelope({{"origin", kAppliance}, {"top", true}, {"value", R"({"ch":"OVAlert","data":"x"})"}}) << "";
    QTest::newRow("envelope top as text") << envelope(
        {{"origin", kAppliance}, {"top", "true"}, {"kind", "text"}, {"value", R"({"ch":"OVAlert","data":"x"})"}})
                                          << "";
    QTest::newRow("envelope origin missing")
        << envelope({{"top", true}, {"kind", "text"}, {"value", R"({"ch":"OVAlert","data":"x"})"}}) << "";
    QTest::newRow("envelope value as object") << envelope({{"origin", kAppliance},
                                                           {"top", true},
                                                           {"kind", "json"},
                                                           {"value", QJsonObject{{"ch", "OVAlert"}, {"data", "x"}}}})
                                              << "";
}

void TestPageBridge::messages()
{
    QFETCH(QString, envelope);
    QFETCH(QString, expected);
    RecordingDispatcher dispatcher{QUrl(kAppliance)};
    dispatcher.receive(envelope, QUrl(kPageUrl));
    QCOMPARE(dispatcher.calls, expected.isEmpty() ? QStringList() : QStringList{expected});
}

void TestPageBridge::sizeLimits_data()
{
    QTest::addColumn<QString>("envelope");
    QTest::addColumn<QString>("expected");

    const Limits limits = smallLimits();
    QTest::newRow("alert at the limit") << posted(paddedAlert(
        limits.messageChars)) << QStringLiteral("alert text=[%1]").arg(QString(limits.messageChars - 26, u'x'));
    QTest::newRow("alert one over the limit") << posted(paddedAlert(limits.messageChars + 1)) << "";
    QTest::newRow("decoded alert one over the limit") << postedValue(paddedAlert(limits.messageChars + 1)) << "";
    QTest::newRow("notice over the limit")
        << posted(QStringLiteral(R"({"ch":"OVNotify","data":"{\"title\":\"%1\"}"})").arg(QString(100, u'x'))) << "";
    QTest::newRow("upload over the limit")
        << posted(QStringLiteral(R"({"ch":"OVUpload","data":"{\"accept\":\"%1\"}"})").arg(QString(200, u'x'))) << "";
    QTest::newRow("unknown channel over the limit")
        << posted(QStringLiteral(R"({"ch":"OVEval","data":"%1"})").arg(QString(300, u'x'))) << "";
    // A fetch result takes more than the small limit: it carries a body.
    const QString data64(64, u'A');
    QTest::newRow("fetch result over the small limit, within its own") << posted(
        QStringLiteral(R"({"ch":"OVFetch","id":5,"status":200,"data":"%1","pad":"%2"})").arg(data64, QString(40, u' ')))
                                                                       << "fetch id=5 status=200 data=" + data64
            + " oversize=0";
    QTest::newRow("fetch data over its limit")
        << posted(QStringLiteral(R"({"ch":"OVFetch","id":5,"status":200,"data":"%1"})").arg(QString(68, u'A')))
        << "fetch id=5 status=200 data= oversize=1";
    QTest::newRow("fetch message over its limit") << posted(
        QStringLiteral(R"({"ch":"OVFetch","id":6,"status":200,"data":"","pad":"%1"})").arg(QString(160, u' ')))
                                                  << "fetch id=6 status=0 data= oversize=1";
    QTest::newRow("oversize fetch without a usable id")
        << posted(QStringLiteral(R"({"ch":"OVFetch","id":"6","data":"%1"})").arg(QString(300, u'A'))) << "";
    QTest::newRow("envelope over its limit, whatever it holds")
        << posted(QStringLiteral(R"({"ch":"OVFetch","id":6,"data":"%1"})").arg(QString(1000, u'A'))) << "";
}

void TestPageBridge::sizeLimits()
{
    QFETCH(QString, envelope);
    QFETCH(QString, expected);
    RecordingDispatcher dispatcher(QUrl(kAppliance), smallLimits());
    dispatcher.receive(envelope, QUrl(kPageUrl));
    QCOMPARE(dispatcher.calls, expected.isEmpty() ? QStringList() : QStringList{expected});
}

void TestPageBridge::onlyTheAppliancesMainFrameIsHeard_data()
{
    QTest::addColumn<QString>("envelope");
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<bool>("heard");

    const QString alert = QStringLiteral(R"({"ch":"OVAlert","data":"x"})");
    QTest::newRow("appliance's main frame") << posted(alert) << kPageUrl << true;
    QTest::newRow("sub-frame") << posted(alert, kAppliance, false) << kPageUrl << false;
    QTest::newRow("forwarder on another site") << posted(alert, "http://evil.example") << kPageUrl << false;
    QTest::newRow("view moved to another site") << posted(alert) << "http://evil.example/" << false;
    QTest::newRow("lookalike port") << posted(alert, "http://edge.lan:13370") << kPageUrl << false;
    QTest::newRow("lookalike host") << posted(alert, "http://edge.lan:1337.evil") << kPageUrl << false;
    QTest::newRow("https beside the http appliance") << posted(alert, "https://edge.lan:1337") << kPageUrl << false;
    QTest::newRow("appliance in user info") << posted(alert, "http://edge.lan:1337@evil.example") << kPageUrl << false;
    QTest::newRow("page at the appliance in user info")
        << posted(alert) << "http://edge.lan:1337@evil.example/" << false;
    QTest::newRow("opaque origin of a sandboxed document") << posted(alert, "null") << kPageUrl << false;
    // The fetch results are held to the same rule: a document elsewhere cannot answer the app's requests.
    QTest::newRow("fetch result from another site")
        << posted(R"({"ch":"OVFetch","id":1,"status":200,"data":""})", "http://evil.example") << kPageUrl << false;
}

void TestPageBridge::onlyTheAppliancesMainFrameIsHeard()
{
    QFETCH(QString, envelope);
    QFETCH(QString, pageUrl);
    QFETCH(bool, heard);
    RecordingDispatcher dispatcher{QUrl(kAppliance)};
    dispatcher.receive(envelope, QUrl(pageUrl));
    QCOMPARE(dispatcher.calls.size(), heard ? 1 : 0);
}

void TestPageBridge::realLimitsFitTogether()
{
    const Limits limits;
    // A full-size fetch result and the largest small message fit in an envelope; the data limit is
    // whole base64 groups and holds every body the page inlines; a kept body is larger than those.
    QVERIFY(limits.fetchMessageChars > limits.fetchDataChars);
    QVERIFY(limits.envelopeChars >= limits.fetchMessageChars + 6 * limits.messageChars);
    QCOMPARE(limits.fetchDataChars % 4, 0);
    QVERIFY((limits.fetchInlineBytes + 2) / 3 * 4 <= limits.fetchDataChars);
    QVERIFY(limits.fetchBodyBytes > limits.fetchInlineBytes);
    // Under the web channel's 256 MiB cap for one message between processes, with room to spare.
    QVERIFY(limits.envelopeChars < 200 * 1024 * 1024);
}

void TestPageBridge::messagesArriveInOrder()
{
    RecordingDispatcher dispatcher{QUrl(kAppliance)};
    dispatcher.receive(posted(R"({"ch":"OVAlert","data":"1"})"), QUrl(kPageUrl));
    dispatcher.receive(posted("not json"), QUrl(kPageUrl));
    dispatcher.receive(posted(R"({"ch":"OVJob","data":"{\"event\":\"end\"}"})"), QUrl(kPageUrl));
    dispatcher.receive(posted(R"({"ch":"OVAlert","data":"2"})"), QUrl(kPageUrl));
    QCOMPARE(dispatcher.calls, (QStringList{"alert text=[1]", "job event=end page=<absent>", "alert text=[2]"}));
}

QTEST_GUILESS_MAIN(TestPageBridge)
#include "test_page_bridge.moc"
