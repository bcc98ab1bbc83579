#include "PackageInfo.h"

#include "BuildConfig.h"
#include "services/LaterResult.h"

#include <QTimer>

namespace packageinfo {

QCoro::Task<std::optional<PackageInfo>> read()
{
    // Answered on a later turn, as the query is elsewhere: callers must not rely on having it at once.
    later::Result<bool> nextTurn;
    QTimer::singleShot(0, [nextTurn]() mutable { nextTurn.set(true); });
    co_await nextTurn;
    const QString version = QString::fromUtf8(buildconfig::kAppVersion);
    if (version.isEmpty())
        co_return std::nullopt;
    co_return PackageInfo{version, QString::number(buildconfig::kBuildNumber)};
}

} // namespace packageinfo
