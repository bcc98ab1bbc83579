#pragma once

#include <QString>

#include <optional>
#include <utility>

// Why something the app asked of an appliance did not happen, with the text the user is shown.
struct OvError {
    enum class Kind {
        Network, // refused, unreachable, dropped, TLS: the network client's own text
        TimedOut, // no full answer within the time limit
        TooLarge, // the answer went on past the size limit; the transfer was stopped
        BadAddress, // not an http or https URL; nothing was sent
        Status, // an HTTP status the caller does not accept ("HTTP 404")
        Unreadable, // an answer that arrived but could not be used (bad JSON, bad image)
        NotSignedIn, // the appliance answered a JSON request with its sign-in page
    };
    Kind kind = Kind::Network;
    QString text; // shown as it is: plain text, complete, no prefix needed

    // "HTTP 404": for callers that treat a status as a failure; OvHttp itself never does.
    static OvError status(int httpStatus) { return {Kind::Status, QStringLiteral("HTTP %1").arg(httpStatus)}; }
};

// A value or the error that stands in its place. The one result type of the companion screens:
//
//     const OvReply reply = co_await OvHttp::get(...);
//     if (!reply) {
//         snack::show(this, reply.error().text);
//         co_return;
//     }
//     use(reply->status, reply->body);
template <typename T> class [[nodiscard]] OvResult {
public:
    // Nothing yet: an error without text (a member waiting for its first answer, QCoro::waitFor).
    OvResult() = default;
    OvResult(T value)
        : m_value(std::move(value))
    {
    }
    OvResult(OvError error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    T &&operator*() && { return std::move(*m_value); }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }

    // Only when !ok(); an empty Network error otherwise.
    const OvError &error() const { return m_error; }

private:
    std::optional<T> m_value;
    OvError m_error;
};
