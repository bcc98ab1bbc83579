#include "LatencyProbe.h"

#include "services/Clock.h"
#include "services/SignalOrLimit.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <memory>

namespace latency {

QCoro::Task<std::optional<int>> measureConnect(QString host, int port, std::chrono::milliseconds limit)
{
    if (port < 1 || port > 65535)
        co_return std::nullopt;
    Clock &clock = appclock::clock();
    const std::chrono::milliseconds deadline = clock.monotonic() + limit;
    auto socket = std::make_unique<QTcpSocket>();
    QElapsedTimer stopwatch;
    stopwatch.start();
    socket->connectToHost(host, quint16(port));
    // Until it stands or fails: a refused connect ends the wait at once, not at the limit.
    while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
        const std::chrono::milliseconds left = deadline - clock.monotonic();
        if (left <= std::chrono::milliseconds(0))
            break;
        SignalOrLimit changed(socket.get(), &QAbstractSocket::stateChanged, left, clock);
        if (!co_await changed)
            break;
    }
    const qint64 elapsed = stopwatch.elapsed();
    const bool connected = socket->state() == QAbstractSocket::ConnectedState;
    // Closed at once either way: a connect still under way after the limit is given up.
    socket->abort();
    if (!connected)
        co_return std::nullopt;
    co_return int(elapsed);
}

} // namespace latency
