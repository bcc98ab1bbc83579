#pragma once

#include <QCoroTask>

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QWebEnginePage;

// Times stamped inside the page for each request of the page fetch route, read back into the client.
// A script in the page's own world wraps fetch, the body reader's read() and the bridge's postMessage
// (nothing else changes: each wrapper calls the original with the same arguments), so the steps of the
// route's own fetch script can be told apart. Page times are performance.timeOrigin + now(), in ms.
namespace pagemarks {

struct Marks {
    QString url;
    QString encoding; // the answer's Content-Encoding, as the page saw it
    double fetch = 0; // fetch() called
    double headers = 0; // the answer's headers are in
    double bodyIn = 0; // the body's reader said it is done: the whole body is in
    double post = 0; // postMessage() called: the message is built (base64 inline, or the body kept)
    double posted = 0; // postMessage() returned: the forwarder has handed the envelope to the web channel
};

// Installs the wrappers in the current document (again after a navigation). True when they are in place.
QCoro::Task<bool> install(QWebEnginePage *page);
// The marks stamped since the last call, oldest first.
QCoro::Task<QList<Marks>> take(QWebEnginePage *page);

// How far the page's clock is ahead of the client's (stampedscript::nowMs()), from the shortest of `rounds` script
// round trips: the page's time is taken to be in the middle of the trip. `uncertaintyMs` is half that
// trip, the most the estimate can be off.
struct ClockOffset {
    double offsetMs = 0;
    double uncertaintyMs = 0;
};
QCoro::Task<std::optional<ClockOffset>> measureOffset(QWebEnginePage *page, int rounds);

} // namespace pagemarks
