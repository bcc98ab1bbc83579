#pragma once

#include "BridgeLimits.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// The messages the page posts, one type per channel (the object's "ch"). Every text in them comes
// from the page: it is shown only as plain text, wherever it is shown.
namespace bridge {

// "OVFetch": the answer to one request of the page fetch route (see PendingFetches).
struct OVFetch {
    qint64 id = 0;
    int status = 0; // as the page reported it; 0 when absent (the request failed in the page)
    QString data; // the body in base64; empty when absent or not a text
    // The page kept the body, of this many bytes, for the client to take (data is then unused).
    std::optional<qint64> size;
    bool oversize = false; // the result was over its limit: its request fails, whatever else it says
    // The page streams the body: bytes wait in its route for the client to take (data and size are
    // then unused). It says so again whenever bytes wait after the client found none.
    bool stream = false;
};

// "OVDownload": the page asks for a file to be downloaded.
struct OVDownload {
    QUrl url; // valid and not empty; may be relative
};

// "OVVoice": a voice capture command.
struct OVVoice {
    std::optional<QString> command; // the "data" text as posted: JSON with a key "cmd"
};

// "OVNotify": a notice for the user. At least one of title and body is not empty.
struct OVNotify {
    QString title; // trimmed; "New message" when the page gave none
    QString body; // trimmed
};

// "OVUpload": the page's file input asks for a file to be picked and uploaded.
struct OVUpload {
    QString accept;
    QMap<QString, QString> fields; // extra form fields, every value as text
    QString fileField = QStringLiteral("model_file");
    QString uploadUrl;
};

// "OVUploadResult": how a staged upload ended.
struct OVUploadResult {
    bool ok = false; // only a JSON true counts
    QString status; // the text form of the page's status value ("0", "-1", "413", "null")

    // "Upload failed (413)" when the upload failed; nothing when it succeeded.
    std::optional<QString> failureText() const;
};

// "OVAlert": the page called alert() with a text that is not empty.
struct OVAlert {
    QString text;
};

// "OVJob": a generation started or ended on one of the page's screens.
struct OVJob {
    std::optional<QString> event; // "start", "end"
    std::optional<QString> page;
};

using PageMessage = std::variant<OVFetch, OVDownload, OVVoice, OVNotify, OVUpload, OVUploadResult, OVAlert, OVJob>;

// One message object as the page posted it, sizeChars being the length of its text. Nothing for an
// unknown or missing channel, a key of the wrong type, a message that asks for nothing (a notice
// without text, an empty alert, a download link that is no URL) and a message over its channel's
// limit; a fetch result over its limit comes back marked oversize, so that its request can fail.
std::optional<PageMessage> parsePageMessage(const QJsonObject &message, qsizetype sizeChars, const Limits &limits = {});

} // namespace bridge
