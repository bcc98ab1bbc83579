#pragma once

#include "services/PageFetchRoute.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace bridge {

namespace detail {
struct FetchWaiter {
    std::coroutine_handle<> handle;
};

struct FetchState {
    std::optional<RouteResponse> response;
    std::vector<std::weak_ptr<FetchWaiter>> waiters;
};
} // namespace detail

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
    FetchCompletion();

    bool isDone() const { return m_state->response.has_value(); }
    // The answer once done.
    const std::optional<RouteResponse> &response() const { return m_state->response; }

    // The first completion counts; later ones change nothing. Needs a QCoreApplication to resume callers.
    void complete(RouteResponse response);

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<detail::FetchState> state)
            : m_state(std::move(state))
        {
        }
        bool await_ready() const { return m_state->response.has_value(); }
        void await_suspend(std::coroutine_handle<> handle);
        RouteResponse await_resume() const { return *m_state->response; }

    private:
        std::shared_ptr<detail::FetchState> m_state;
        // Lives as long as the waiting coroutine's frame: a resume queued for a frame that is gone finds
        // no waiter.
        std::shared_ptr<detail::FetchWaiter> m_waiter;
    };
    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    std::shared_ptr<detail::FetchState> m_state;
};

} // namespace bridge
