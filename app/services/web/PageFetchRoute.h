#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <limits>
#include <optional>

// An answer that came through the page: a status and the body, never headers.
struct RouteResponse {
    int status = 0;
    QByteArray body;
    // More than 0 when the page stopped reading because the body went past the route's limit, this
    // many bytes (the status is then 599): the caller may fetch it another way.
    qint64 overLimitBytes = 0;

    QString text() const { return QString::fromUtf8(body); }
};

// The process-wide page fetch route: empty, or a function that makes a request from inside the open
// web page, so that it carries the page's signed-in session. While it holds a function, OvHttp sends
// every request through it and builds no headers of its own. UI thread only.
class PageFetchRoute {
public:
    // (upper-case method, absolute URL, body or nothing, the most of an answer's body the caller takes)
    // -> the page's answer. The page reads no further than that (nor past the route's own limit): a
    // larger body ends as 599 with overLimitBytes.
    using Function = std::function<QCoro::Task<RouteResponse>(QString method, QUrl url, std::optional<QByteArray> body,
                                                              qint64 maxBytes)>;
    // A caller that takes whatever the route itself allows.
    static constexpr qint64 kAnySize = std::numeric_limits<qint64>::max();

    // Proof of one fill of the slot. Releasing it (or destroying it) empties the slot only if the slot
    // still holds that fill's function: a web page that closes after another one opened leaves the
    // newer page's route alone.
    class Handle {
    public:
        Handle() = default;
        Handle(Handle &&other) noexcept;
        Handle &operator=(Handle &&other) noexcept;
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;
        ~Handle();

        // Empties the slot if it still holds this fill; true when it did. The handle is spent either way.
        bool release();
        // The slot holds this fill's function.
        bool holdsSlot() const;

    private:
        friend class PageFetchRoute;
        explicit Handle(quint64 fill)
            : m_fill(fill)
        {
        }
        quint64 m_fill = 0;
    };

    // Fills the slot, replacing what it held. An empty function empties it.
    [[nodiscard]] static Handle install(Function function);
    // A copy of what the slot holds now (empty function when the slot is empty).
    static Function current();
    static bool isSet();
};
