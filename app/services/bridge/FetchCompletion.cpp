/*
 * Completes a shared fetch state once and wakes its waiters later: complete() stores the first
 * response and queues one resume per registered waiter on the application's event loop.
 * await_suspend() registers the suspended coroutine in a waiter that the state holds only weakly.
 */
#include "FetchCompletion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace bridge {

FetchCompletion::FetchCompletion()
    : m_state(std::make_shared<detail::FetchState>())
{
}

void FetchCompletion::complete(RouteResponse response)
{
    // A second completion returns here, leaving the first response and its queued resumes as they
    // were.
    if (m_state->response)
        return;
    m_state->response = std::move(response);
    // Moved out and cleared, so the state keeps no waiters once it holds a response.
    const std::vector<std::weak_ptr<detail::FetchWaiter>> waiters = std::move(m_state->waiters);
    m_state->waiters.clear();
    for (const std::weak_ptr<detail::FetchWaiter> &waiter : waiters) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiter] {
                // Held for the length of the resume, which may destroy the frame the waiter lives in.
                if (const std::shared_ptr<detail::FetchWaiter> alive = waiter.lock())
                    alive->handle.resume();
            },
            Qt::QueuedConnection);
    }
}

void FetchCompletion::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter = std::make_shared<detail::FetchWaiter>(detail::FetchWaiter{handle});
    m_state->waiters.push_back(m_waiter);
}

} // namespace bridge
