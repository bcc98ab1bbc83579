// Waiting for a browser's found() or resolved() signal about one service, shared by the mDNS tests that
// run a browser against a responder.
#pragma once

#include "ServiceBrowser.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <optional>

namespace mdnstest {

// The first service of that name the spy has seen or sees within waitMs, in the order they came.
inline std::optional<platform::ServiceInfo> foundByName(QSignalSpy &spy, const QString &name, int waitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype checked = 0;
    while (timer.elapsed() < waitMs) {
        for (; checked < spy.size(); ++checked) {
            const auto info = spy.at(checked).at(0).value<platform::ServiceInfo>();
            if (info.name == name)
                return info;
        }
        spy.wait(100);
    }
    return std::nullopt;
}

} // namespace mdnstest
