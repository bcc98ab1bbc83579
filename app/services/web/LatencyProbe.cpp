#include "LatencyProbe.h"

#include <QCoroAbstractSocket>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <memory>

namespace latency {

QCoro::Task<std::optional<int>> measureConnect(QString host, int port, std::chrono::milliseconds limit)
{
    if (port < 1 || port > 65535)
        co_return std::nullopt;
    auto socket = std::make_unique<QTcpSocket>();
    QElapsedTimer stopwatch;
    stopwatch.start();
    socket->connectToHost(host, quint16(port));
    const bool connected = co_await qCoro(socket.get()).waitForConnected(limit);
    const qint64 elapsed = stopwatch.elapsed();
    // Closed at once either way: a connect still under way after the limit is given up.
    socket->abort();
    if (!connected)
        co_return std::nullopt;
    co_return int(elapsed);
}

} // namespace latency
