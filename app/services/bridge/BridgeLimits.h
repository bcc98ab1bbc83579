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

// A fetch result carries the whole body as one base64 text (4 characters per 3 bytes): 128 Mi
// characters are a body of 96 MiB. The bound is set by the trip, not by the callers: the text
// crosses from the page's process to the client's in one message of the web channel, whose
// inter-process messages are capped at 256 MiB, and going over that ends the page's process rather
// than the request. The client also holds a few copies of the text while it reads it (the envelope,
// its parsed value, the decoded body), about 600 MiB at this size. JSON replies are far smaller;
// a larger file is fetched directly, not through the page.
inline constexpr qsizetype kFetchDataLimitChars = 128 * 1024 * 1024;
// The fetch result around its data: {"ch":"OVFetch","id":…,"status":…,"data":"…"}.
inline constexpr qsizetype kFetchMessageLimitChars = kFetchDataLimitChars + 1024;
// The forwarder's envelope around the largest message: its own keys, and the message text once more
// as a JSON string (base64 needs no escapes; a small message can grow to six times its size).
inline constexpr qsizetype kEnvelopeLimitChars = kFetchMessageLimitChars + 6 * kMessageLimitChars;

// The limits in force; tests pass smaller ones.
struct Limits {
    qsizetype messageChars = kMessageLimitChars;
    qsizetype fetchDataChars = kFetchDataLimitChars;
    qsizetype fetchMessageChars = kFetchMessageLimitChars;
    qsizetype envelopeChars = kEnvelopeLimitChars;
};

} // namespace bridge
