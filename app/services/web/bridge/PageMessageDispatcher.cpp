/*
 * Turns one envelope text from the forwarder into at most one handler call. The envelope is parsed
 * within its own limit, checked for main frame and origin against the appliance and the shown
 * page, its message object is parsed by channel, and std::visit picks the handler. Any failing
 * step returns without calling anything.
 */
#include "PageMessageDispatcher.h"

#include "BridgeEnvelope.h"
#include "PageOrigin.h"

namespace bridge {

namespace {
// Merges the lambdas into one visitor: std::visit calls the one whose parameter type matches the
// variant's alternative.
template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
} // namespace

PageMessageDispatcher::PageMessageDispatcher(QUrl appliance, Limits limits)
    : m_appliance(std::move(appliance))
    , m_limits(limits)
{
}

void PageMessageDispatcher::receive(const QString &envelopeText, const QUrl &pageUrl)
{
    const std::optional<BridgeEnvelope> envelope = BridgeEnvelope::parse(envelopeText, m_limits.envelopeChars);
    if (!envelope || !mayHandleMessage(m_appliance, pageUrl, envelope->origin, envelope->top))
        return;
    // Parsed whatever its size (the envelope's limit bounds it): the channel decides which limit
    // applies, and a fetch result over its own still fails its request.
    const std::optional<QJsonObject> object = envelope->message();
    if (!object)
        return;
    // The size passed is that of the message text inside the envelope, so the channel's limit
    // applies to the message, not to the forwarder's wrapping.
    const std::optional<PageMessage> message = parsePageMessage(*object, envelope->value.size(), m_limits);
    if (!message)
        return;
    std::visit(Overloaded{
                   [this](const OVFetch &m) { onFetchResult(m); },
                   [this](const OVDownload &m) { onDownload(m); },
                   [this](const OVVoice &m) { onVoice(m); },
                   [this](const OVNotify &m) { onNotify(m); },
                   [this](const OVUpload &m) { onUpload(m); },
                   [this](const OVUploadResult &m) { onUploadResult(m); },
                   [this](const OVAlert &m) { onAlert(m); },
                   [this](const OVJob &m) { onJob(m); },
               },
               *message);
}

} // namespace bridge
