#include "PageScriptCall.h"

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>

namespace {

struct CallState {
    std::optional<QVariant> result;
    std::coroutine_handle<> waiting;
};

class ResultAwaiter {
public:
    explicit ResultAwaiter(std::shared_ptr<CallState> state)
        : m_state(std::move(state))
    {
    }
    bool await_ready() const { return m_state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { m_state->waiting = handle; }
    QVariant await_resume() const { return m_state->result.value_or(QVariant()); }

private:
    std::shared_ptr<CallState> m_state;
};

} // namespace

QCoro::Task<QVariant> runPageScript(QPointer<QWebEnginePage> page, QString script, quint32 world)
{
    if (!page)
        co_return QVariant();
    auto state = std::make_shared<CallState>();
    page->runJavaScript(script, world, [state](const QVariant &result) {
        state->result = result;
        QTimer::singleShot(0, QCoreApplication::instance(), [state] {
            if (auto handle = std::exchange(state->waiting, {}))
                handle.resume();
        });
    });
    ResultAwaiter awaiter(state);
    QVariant result = co_await awaiter;
    co_return result;
}
