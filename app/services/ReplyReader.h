#pragma once

#include "services/OvHttp.h"
#include "services/json/OrderedJson.h"

// Turns an appliance's answer to a JSON request into the JSON it carries, or the one failure to tell.
//
// - A failure of the request itself (network, time limit, size, address) comes back as it is.
// - The page fetch route's status 599 (the page's own request failed, bridge::PendingFetches::
//   kFailedStatus) is a failed request too: OvError::Kind::Network with the text "HTTP 599", so the rules
//   for a failed request hold the same through the page as directly.
// - Any status but 200: OvError::status() ("HTTP 401"). Only a 200 carries the JSON asked for: 201 and 204
//   are status failures too.
// - A 200 whose body, after leading white space (and a byte-order mark), begins with "<": the appliance
//   answered with its sign-in page (a request through a page that is not signed in):
//   OvError::Kind::NotSignedIn, kSignInText.
// - A body that is not JSON (ojson::parse: strict, member order kept), or not of the kind asked for:
//   OvError::Kind::Unreadable with a plain reason.
// The body was bounded by the request's maxBytes; nothing here reads more than it holds.
namespace replyreader {

inline const QString kSignInText = QStringLiteral("Sign in on the main page first, then come back.");

// The request did not complete: no answer to read (network, time limit, size, address, the route's 599).
bool isRequestFailure(const OvError &error);
// The same, for a reply before it is read (nothing is parsed).
bool requestFailed(const OvReply &reply);

// A 200 JSON object (members in the order sent).
OvResult<ojson::Value> object(const OvReply &reply);
// A 200 JSON array.
OvResult<ojson::Value> array(const OvReply &reply);
// A 200 JSON document of any kind.
OvResult<ojson::Value> any(const OvReply &reply);

} // namespace replyreader
