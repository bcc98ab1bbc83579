#pragma once

#include <QtGlobal>

// How much one page message may hold. Sizes count UTF-16 code units ("Chars"): what JavaScript's
// `length` and QString::size() both count, so the forwarder in the page and the client measure the
// same thing. The forwarder checks them before a message crosses into the client; the client checks
// them again.
namespace bridge {

// Every channel but the fetch results: notices, alerts, upload requests, job events, download links
// and voice commands are a few hundred characters; 64 Ki leaves room for long ones.
inline constexpr qsizetype kMessageLimitChars = 64 * 1024;

// A fetch result's body crosses in one of two ways. Up to kFetchInlineLimitBytes it rides in the
// message as base64 (4 characters per 3 bytes): one trip, cheaper than fetching the bytes apart.
// A larger body crosses as binary with runJavaScript, slice by slice, which costs far less than base64
// text in JSON through the web channel: streamed while the page reads it, by the route the document
// holds (route.js, StreamedBody), or kept whole in the page by the fetch script, the message only
// saying how many bytes it holds (PageBodyTransfer).
inline constexpr qsizetype kFetchInlineLimitBytes = 16 * 1024;
inline constexpr qsizetype kFetchDataLimitChars = (kFetchInlineLimitBytes + 2) / 3 * 4;
// The largest body through the route, either way; a larger one ends its request with 599. The page
// holds it once while the client takes it, the client once as it arrives. A caller may set a smaller
// limit for its own request. JSON replies are far smaller; a larger file behind a link is downloaded
// by the engine itself (WebDownloads).
inline constexpr qint64 kFetchBodyLimitBytes = 128 * 1024 * 1024;
// The fetch result around its data: {"ch":"OVFetch","id":…,"status":…,"data":"…"}.
inline constexpr qsizetype kFetchMessageLimitChars = kFetchDataLimitChars + 1024;
// The forwarder's envelope around the largest message: its own keys, and the message text once more
// as a JSON string (base64 needs no escapes; a small message can grow to six times its size).
inline constexpr qsizetype kEnvelopeLimitChars = kFetchMessageLimitChars + 6 * kMessageLimitChars;

// The limits in force; tests pass smaller ones.
struct Limits {
    qsizetype messageChars = kMessageLimitChars;
    qsizetype fetchInlineBytes = kFetchInlineLimitBytes; // the page inlines a body up to this size
    qsizetype fetchDataChars = kFetchDataLimitChars; // the client reads inline data up to this size
    qint64 fetchBodyBytes = kFetchBodyLimitBytes;
    qsizetype fetchMessageChars = kFetchMessageLimitChars;
    qsizetype envelopeChars = kEnvelopeLimitChars;
};

} // namespace bridge
