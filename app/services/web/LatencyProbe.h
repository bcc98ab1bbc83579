#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

// How far away the appliance is: the time a TCP connect to it takes. Nothing is sent; the
// connection is closed as soon as it stands.
namespace latency {

inline constexpr std::chrono::milliseconds kConnectLimit{2000};

// Whole milliseconds, or nothing when the connect is refused, the host does not resolve or
// the limit passes first.
QCoro::Task<std::optional<int>> measureConnect(QString host, int port, std::chrono::milliseconds limit = kConnectLimit);

} // namespace latency
