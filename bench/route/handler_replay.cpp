/*
 * Measures the client-side cost of one page fetch result. fetchEnvelope() builds the text the
 * forwarder would send. Each round of replay() then hands that text to a fresh Dispatcher, as the
 * web screen does, and records the time and the peak resident growth. It then times each parse
 * step of that path again on its own: the channel read, the envelope, the inner message, the
 * fields and the base64 decode. The Cost it returns holds the medians over all rounds.
 */
#include "handler_replay.h"

#include "process_memory.h"
#include "services/web/bridge/BridgeEnvelope.h"
#include "services/web/bridge/PageMessage.h"
#include "services/web/bridge/PageMessageDispatcher.h"
#include "services/web/bridge/PendingFetches.h"
#include "stamped_script.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace handlerreplay {

namespace {

// The web screen's dispatcher, with the fetch handler it has: the answer goes to the pending requests.
class Dispatcher : public bridge::PageMessageDispatcher {
public:
    using bridge::PageMessageDispatcher::PageMessageDispatcher;
    // Each round builds a new Dispatcher, so each round also starts with an empty table of pending
    // requests.
    bridge::PendingFetches fetches;
    // Stays -1 unless the completed request holds a response; replay() copies it out after each
    // round.
    qsizetype bodyBytes = -1;

protected:
    void onFetchResult(const bridge::OVFetch &message) override
    {
        // Opens a request in this dispatcher's own table and puts its id on the answer, so
        // complete() finds a request to match whatever id the page sent.
        const bridge::PendingFetches::Request request = fetches.open(appliance());
        bridge::OVFetch answer = message;
        answer.id = request.id;
        // A kept body's bytes are taken apart from the message; here the request ends with none.
        if (fetches.complete(answer))
            fetches.fail(request.id);
        // Records the body size only when the completion holds a response.
        if (request.completion.response())
            bodyBytes = request.completion.response()->body.size();
    }
    // The other channels do nothing, so only the fetch path is timed.
    void onDownload(const bridge::OVDownload &) override { }
    void onVoice(const bridge::OVVoice &) override { }
    void onNotify(const bridge::OVNotify &) override { }
    void onUpload(const bridge::OVUpload &) override { }
    void onUploadResult(const bridge::OVUploadResult &) override { }
    void onAlert(const bridge::OVAlert &) override { }
    void onJob(const bridge::OVJob &) override { }
};

// Middle of the sorted values, or the mean of the two middle ones; an empty list gives 0, as for
// decodeMs when every round skips the decode.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Times any callable on the same clock as the stamped page scripts, in milliseconds.
template <class Work> double timed(Work &&work)
{
    const double start = stampedscript::nowMs();
    work();
    return stampedscript::nowMs() - start;
}

} // namespace

// The message is serialised to compact JSON and stored as a string in the envelope's value, so a
// reader parses JSON twice. A body of exactly kFetchInlineLimitBytes is still inlined as base64;
// anything larger sends only its size.
QString fetchEnvelope(const QString &origin, qint64 id, int status, const QByteArray &body)
{
    QJsonObject message{{QStringLiteral("ch"), QStringLiteral("OVFetch")},
                        {QStringLiteral("id"), double(id)},
                        {QStringLiteral("status"), status}};
    if (body.size() <= bridge::kFetchInlineLimitBytes)
        message.insert(QStringLiteral("data"), QString::fromLatin1(body.toBase64()));
    else
        message.insert(QStringLiteral("size"), double(body.size()));
    const QJsonObject envelope{
        {QStringLiteral("origin"), origin},
        {QStringLiteral("top"), true},
        {QStringLiteral("kind"), QStringLiteral("text")},
        {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))}};
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

Cost replay(const QString &envelope, const QUrl &appliance, int rounds)
{
    // A method call as qwebchannel.js sends it, the envelope its one argument.
    const QJsonObject call{{QStringLiteral("type"), 6},
                           {QStringLiteral("object"), QStringLiteral("ovBridge")},
                           {QStringLiteral("method"), 5},
                           {QStringLiteral("args"), QJsonArray{envelope}},
                           {QStringLiteral("id"), 1}};
    // Serialised once before the loop, so channelMs covers only the parse and the argument lookup.
    const QByteArray callText = QJsonDocument(call).toJson(QJsonDocument::Compact);
    std::vector<double> total, envelopeMs, messageMs, fieldsMs, decodeMs, channelMs;
    qsizetype bodyBytes = -1;
    qint64 peakGrowthBytes = -1;
    // The appliance's root, given to receive() as the page the envelope came from.
    const QUrl pageUrl = appliance.resolved(QUrl(QStringLiteral("/")));
    for (int i = 0; i < rounds; ++i) {
        {
            Dispatcher dispatcher(appliance);
            const qint64 base = procmem::residentBytes();
            // The baseline is taken before the peak is reset. When the reset fails the figure is
            // -1. Each round overwrites it, so only the last round's value is returned.
            const bool reset = procmem::resetPeak();
            total.push_back(timed([&] { dispatcher.receive(envelope, pageUrl); }));
            peakGrowthBytes = reset ? procmem::peakResidentBytes() - base : -1;
            bodyBytes = dispatcher.bodyBytes;
        }
        channelMs.push_back(timed([&] {
            const QString argument =
                QJsonDocument::fromJson(callText).object().value(QStringLiteral("args")).toArray().at(0).toString();
            Q_UNUSED(argument);
        }));
        std::optional<bridge::BridgeEnvelope> parsed;
        envelopeMs.push_back(timed([&] { parsed = bridge::BridgeEnvelope::parse(envelope); }));
        // A failed step skips the later ones, so the later lists can hold fewer entries than
        // total.
        if (!parsed)
            continue;
        std::optional<QJsonObject> object;
        messageMs.push_back(timed([&] { object = parsed->message(); }));
        if (!object)
            continue;
        std::optional<bridge::PageMessage> message;
        fieldsMs.push_back(timed([&] { message = bridge::parsePageMessage(*object, parsed->value.size()); }));
        const auto *fetch = message ? std::get_if<bridge::OVFetch>(&*message) : nullptr;
        // A kept body (size set) carries no base64, so it is not decoded; decodeMs then stays at
        // the empty median, 0.
        if (!fetch || fetch->size)
            continue;
        decodeMs.push_back(timed([&] {
            const auto decoded =
                QByteArray::fromBase64Encoding(fetch->data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            Q_UNUSED(decoded);
        }));
    }
    return Cost{median(total),    median(envelopeMs), median(messageMs), median(fieldsMs),
                median(decodeMs), median(channelMs),  bodyBytes,         peakGrowthBytes};
}

} // namespace handlerreplay
