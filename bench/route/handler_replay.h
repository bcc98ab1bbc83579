#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The client's share of a page fetch result, measured apart from the page: the envelope the forwarder
// would send for a body is rebuilt here, then handed to the same code the web screen runs on it (the
// page bridge's dispatcher and the pending requests' table), and, step by step, to the parts of it.
namespace handlerreplay {

// The text the forwarder sends for one fetch result of `body` on the page at `origin`: the body in
// base64 when the route inlines it, else only its size (the bytes are taken apart).
QString fetchEnvelope(const QString &origin, qint64 id, int status, const QByteArray &body);

struct Cost {
    double totalMs = 0; // PageMessageDispatcher::receive() through PendingFetches::complete(), as the screen runs it
    // The same work in its steps:
    double envelopeMs = 0; // the envelope's JSON read (BridgeEnvelope::parse)
    double messageMs = 0; // the message inside it read (BridgeEnvelope::message)
    double fieldsMs = 0; // the fetch result's fields checked and copied (parsePageMessage)
    double decodeMs = 0; // base64 to bytes (as PendingFetches::complete decodes); 0 for a kept body
    // Not the screen's work: the web channel's own message around the envelope, read the same way (a
    // QJsonDocument, then its argument as a QString). How long one more such read takes on this text.
    double channelReadMs = 0;
    qsizetype bodyBytes = 0; // what the decode gave back: the body, when all went as in the screen
    // How much the resident size grew while the screen's code ran on the envelope (VmHWM reset just
    // before), in the last round; -1 when the kernel would not reset the peak.
    qint64 peakGrowthBytes = -1;
};

// Median of `rounds` replays of one envelope.
Cost replay(const QString &envelope, const QUrl &appliance, int rounds);

} // namespace handlerreplay
