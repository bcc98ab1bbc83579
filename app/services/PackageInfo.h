#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

// The running program's version and build number, as the build set them.
struct PackageInfo {
    QString version;
    QString buildNumber;
};

namespace packageinfo {

// Delivered on a later turn of the event loop, as a platform's package query would be; nothing when the
// build gave no version.
QCoro::Task<std::optional<PackageInfo>> read();

} // namespace packageinfo
