#pragma once

#include "services/LaterResult.h"
#include "services/web/PageFetchRoute.h"

#include <optional>

namespace bridge {

// The answer to one page fetch request, once it is there. Copies share one state: PendingFetches
// keeps one and completes it, the caller co_awaits another.
//
//     const RouteResponse response = co_await completion;
//
// A caller that waits is resumed on a later turn of the event loop, never inside complete(): the
// code that completes a request (a page message, a new document, the screen's tear-down) finishes
// before any caller runs. A caller whose coroutine is destroyed while it waits is simply not resumed.
// Waiting has no time limit of its own; the caller races it against its own.
class FetchCompletion {
public:
    bool isDone() const { return m_answer.isSet(); }
    // The answer once done.
    const std::optional<RouteResponse> &response() const { return m_answer.value(); }

    // The first completion counts; later ones change nothing. Needs a QCoreApplication to resume callers.
    void complete(RouteResponse response) { m_answer.set(std::move(response)); }

    auto operator co_await() const { return m_answer.operator co_await(); }

private:
    later::Result<RouteResponse> m_answer;
};

} // namespace bridge
