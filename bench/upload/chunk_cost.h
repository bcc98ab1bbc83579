#pragma once

#include <QUrl>

#include <QCoroTask>

#include <optional>

class QWebEnginePage;

// What handing one chunk into the page costs, step by step: the staged upload's own chunk script
// (uploadscripts::stageChunk), built and run again and again in an upload page that is not uploading.
namespace chunkcost {

struct Cost {
    qint64 chunkBytes = 0;
    double buildMs = 0; // client: the chunk to base64 and into the script's text
    double roundTripMs = 0; // client: runJavaScript called to its result handed over
    double pageRunMs = 0; // page: the script's own work (atob and the copy into a Uint8Array)
    double tinyRoundTripMs = 0; // the same round trip for a script of a few bytes
};

// Medians over `rounds` chunks of chunkBytes; nothing when a script failed.
QCoro::Task<std::optional<Cost>> measure(QWebEnginePage *page, QUrl appliance, qint64 chunkBytes, int rounds);

} // namespace chunkcost
