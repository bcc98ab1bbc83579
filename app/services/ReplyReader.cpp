#include "services/ReplyReader.h"

#include "services/web/bridge/PendingFetches.h"

namespace replyreader {
namespace {

enum class Shape { Object, Array, Any };

// The sign-in page is HTML: after white space (and a byte-order mark, which text editors and some
// servers put in front of a page) its first character is "<". JSON never begins with one.
bool looksLikePage(QByteArrayView body)
{
    qsizetype at = 0;
    if (body.startsWith("\xEF\xBB\xBF"))
        at = 3;
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (at < body.size() && isSpace(body[at]))
        ++at;
    return at < body.size() && body[at] == '<';
}

OvResult<ojson::Value> read(const OvReply &reply, Shape shape)
{
    if (!reply)
        return reply.error();
    if (reply->status == bridge::PendingFetches::kFailedStatus)
        return OvError{OvError::Kind::Network, QStringLiteral("HTTP %1").arg(reply->status)};
    // Only 200 carries the JSON asked for: 201, 204 and the like are failures like any other status.
    if (reply->status != 200)
        return OvError::status(reply->status);
    if (looksLikePage(reply->body))
        return OvError{OvError::Kind::NotSignedIn, kSignInText};
    QString reason;
    std::optional<ojson::Value> value = ojson::parse(reply->body, &reason);
    if (!value)
        return OvError{OvError::Kind::Unreadable, QStringLiteral("The answer is not JSON (%1)").arg(reason)};
    if (shape == Shape::Object && !value->isObject())
        return OvError{OvError::Kind::Unreadable, QStringLiteral("The answer is not a JSON object")};
    if (shape == Shape::Array && !value->isArray())
        return OvError{OvError::Kind::Unreadable, QStringLiteral("The answer is not a JSON array")};
    return std::move(*value);
}

} // namespace

bool isRequestFailure(const OvError &error)
{
    switch (error.kind) {
    case OvError::Kind::Network:
    case OvError::Kind::TimedOut:
    case OvError::Kind::TooLarge:
    case OvError::Kind::BadAddress: return true;
    case OvError::Kind::Status:
    case OvError::Kind::Unreadable:
    case OvError::Kind::NotSignedIn: return false;
    }
    return false;
}

bool requestFailed(const OvReply &reply)
{
    return !reply ? isRequestFailure(reply.error()) : reply->status == bridge::PendingFetches::kFailedStatus;
}

OvResult<ojson::Value> object(const OvReply &reply)
{
    return read(reply, Shape::Object);
}

OvResult<ojson::Value> array(const OvReply &reply)
{
    return read(reply, Shape::Array);
}

OvResult<ojson::Value> any(const OvReply &reply)
{
    return read(reply, Shape::Any);
}

} // namespace replyreader
