#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// "Resume on a later turn of the event loop": the one awaiter for results that arrive from a
// callback, a signal, a page message or a destructor. Whoever sets the result finishes what it is
// doing before any waiter runs, and a waiter whose coroutine frame is destroyed while it waits is
// simply not resumed. Needs a QCoreApplication; UI thread only.
namespace later {

namespace detail {
struct Waiter {
    std::coroutine_handle<> handle;
};
// Queues the waiter's resume on the event loop; a waiter gone by then is skipped.
void resumeLater(std::weak_ptr<Waiter> waiter);
} // namespace detail

// A value set once and awaited by any number of coroutines. Copies share one state:
//
//     later::Result<int> answer;          // kept by whoever will set it
//     int n = co_await answer;            // the caller waits on a copy
//     answer.set(42);                     // the first set counts
template <typename T> class Result {
    struct State {
        std::optional<T> value;
        std::vector<std::weak_ptr<detail::Waiter>> waiters;
    };

public:
    Result()
        : m_state(std::make_shared<State>())
    {
    }

    bool isSet() const { return m_state->value.has_value(); }
    const std::optional<T> &value() const { return m_state->value; }

    // The first value counts; later ones change nothing. Returns whether this one counted.
    bool set(T value)
    {
        if (m_state->value)
            return false;
        m_state->value = std::move(value);
        for (const std::weak_ptr<detail::Waiter> &waiter : std::exchange(m_state->waiters, {}))
            detail::resumeLater(waiter);
        return true;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        bool await_ready() const noexcept { return m_state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_waiter = std::make_shared<detail::Waiter>(detail::Waiter{handle});
            m_state->waiters.push_back(m_waiter);
        }
        T await_resume() const { return *m_state->value; }

    private:
        std::shared_ptr<State> m_state;
        // Lives as long as the waiting frame: a resume queued for a frame that is gone finds nothing.
        std::shared_ptr<detail::Waiter> m_waiter;
    };
    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

// A wake-up that may come many times (progress of a transfer): each co_await waits for the next
// notify() since the last one it saw, and returns at once when one came meanwhile.
class Wakeup {
    struct State {
        bool pending = false;
        std::weak_ptr<detail::Waiter> waiter;
    };

public:
    Wakeup()
        : m_state(std::make_shared<State>())
    {
    }

    void notify()
    {
        m_state->pending = true;
        if (std::shared_ptr<detail::Waiter> waiter = std::exchange(m_state->waiter, {}).lock())
            detail::resumeLater(waiter);
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        bool await_ready() const noexcept { return m_state->pending; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_waiter = std::make_shared<detail::Waiter>(detail::Waiter{handle});
            m_state->waiter = m_waiter;
        }
        void await_resume() const { m_state->pending = false; }

    private:
        std::shared_ptr<State> m_state;
        std::shared_ptr<detail::Waiter> m_waiter;
    };
    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace later
