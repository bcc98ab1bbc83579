/*
 * Runs a script in a web page and gives a coroutine its result, stamped with the client time it
 * arrived. run() shares one CallState between the engine's callback and a ResultAwaiter. The
 * callback stores the stamped result and schedules a resume. The awaiter either finds the result
 * already there or leaves the coroutine's handle for that resume.
 */
#include "stamped_script.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace stampedscript {

namespace {

struct CallState {
    std::optional<Result> result;
    std::coroutine_handle<> waiting;
};

struct ResultAwaiter {
    std::shared_ptr<CallState> state;
    bool await_ready() const { return state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { state->waiting = handle; }
    Result await_resume() const { return state->result.value_or(Result{}); }
};

} // namespace

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QCoro::Task<Result> run(QPointer<QWebEnginePage> page, QString script)
{
    // A vanished page gives a default Result (invalid value, time 0) without calling the engine.
    if (!page)
        co_return Result{};
    auto state = std::make_shared<CallState>();
    page->runJavaScript(script, QWebEngineScript::MainWorld, [state](const QVariant &value) {
        state->result = Result{value, nowMs()};
        // Resumed from the event loop, not from inside the engine's callback.
        QTimer::singleShot(0, QCoreApplication::instance(), [state] {
            // Taking the handle out makes the resume happen at most once. If the result arrived
            // before the coroutine suspended, no handle was stored and nothing is resumed here.
            if (auto handle = std::exchange(state->waiting, {}))
                handle.resume();
        });
    });
    // A named awaiter: GCC 12 destroys a braced temporary in a co_await expression twice.
    ResultAwaiter awaiter{state};
    const Result result = co_await awaiter;
    co_return result;
}

} // namespace stampedscript
