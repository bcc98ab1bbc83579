#pragma once

#include "BridgeLimits.h"
#include "PageMessage.h"

#include <QString>
#include <QUrl>

namespace bridge {

// Everything the page posts goes through here: the forwarder's envelope is read, the message is
// kept only when it comes from the main frame of a document on the appliance's origin, and each
// message that asks for something reaches exactly one handler. Anything else (not JSON, not an
// object, an unknown or missing channel, a key of the wrong type, over its size limit) is dropped
// without a word: a page must not be able to fill the log. The web screen derives from it and
// implements one handler per channel; handlers run on the UI thread in the order the page posted.
class PageMessageDispatcher {
public:
    explicit PageMessageDispatcher(QUrl appliance, Limits limits = {});
    virtual ~PageMessageDispatcher() = default;

    // One envelope from the forwarder; pageUrl is the URL of the document the view shows now.
    void receive(const QString &envelope, const QUrl &pageUrl);

    const QUrl &appliance() const { return m_appliance; }
    const Limits &limits() const { return m_limits; }

protected:
    virtual void onFetchResult(const OVFetch &message) = 0;
    virtual void onDownload(const OVDownload &message) = 0;
    virtual void onVoice(const OVVoice &message) = 0;
    virtual void onNotify(const OVNotify &message) = 0;
    virtual void onUpload(const OVUpload &message) = 0;
    virtual void onUploadResult(const OVUploadResult &message) = 0;
    virtual void onAlert(const OVAlert &message) = 0;
    virtual void onJob(const OVJob &message) = 0;

private:
    QUrl m_appliance;
    Limits m_limits;
};

} // namespace bridge
