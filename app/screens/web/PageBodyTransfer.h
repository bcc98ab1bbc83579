#pragma once

#include "services/web/bridge/StreamedBody.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

#include <QCoroTask>

#include <functional>
#include <optional>

// Takes a body the page fetch route kept in the page (see fetch.js) into the client, as binary:
// runJavaScript gives a Uint8Array as a QByteArray, far cheaper than base64 in JSON through the web
// channel. The bytes come in slices, a few of them on their way at once, since one result of many
// megabytes crosses much more slowly than the same bytes in slices. Each slice is checked for its
// exact size; the last one removes the page's copy.
namespace pagebody {

// One slice, and how many are on their way at once. Here one result of 50 MiB took 10 to 15 s to
// cross, the same bytes in slices of 256 KiB to 1 MiB with 4 to 8 in flight about 0.5 to 2 s.
inline constexpr qint64 kSliceBytes = 512 * 1024;
inline constexpr int kSlicesInFlight = 8;

// The size bytes the page keeps for request id; nothing when a slice does not come as exactly the
// bytes asked for (another document, the page removed or changed its copy), when the page is gone,
// or when wanted() says the request no longer waits. Then the page's copy is removed, if there still
// is one. size must be more than 0 and already within the route's limit: the whole body is allocated
// at once.
QCoro::Task<std::optional<QByteArray>> take(QPointer<QWebEnginePage> page, QUrl appliance, qint64 id, qint64 size,
                                            std::function<bool()> wanted);

// Removes the page's copy of a body that will not be taken.
void discard(QWebEnginePage *page, const QUrl &appliance, qint64 id);

// How a streamed body's scripts run in that page (bridge::StreamedBody): only while it shows the
// appliance's document; a page that is gone or elsewhere answers every take as not run.
bridge::StreamedBody::Runner streamRunner(QWebEnginePage *page, QUrl appliance);

} // namespace pagebody
