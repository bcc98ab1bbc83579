#pragma once

#include "FileHandOff.h"

#include <QDBusConnection>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// Hands saved files to a freedesktop desktop over the session bus: the desktop portal's
// OpenURI.OpenFile where there is one (it gets an open file descriptor, never a path to resolve, and
// works from a sandbox too); otherwise the file manager's ShowItems for share, and the desktop's
// default application for open. Every call is asynchronous and has a time limit.
class DesktopFileHandOff : public FileHandOff {
public:
    // Starts the default application for a file URL; true when it was started. The program passes
    // QDesktopServices::openUrl, which hands the URL to the desktop's opener as one argument.
    using UrlOpener = std::function<bool(const QUrl &)>;

    // Long enough for the bus to start a portal or file manager on demand.
    static constexpr std::chrono::milliseconds kDefaultCallLimit{10000};

    // The session bus, looked up again for every call.
    explicit DesktopFileHandOff(UrlOpener openDefault, std::chrono::milliseconds callLimit = kDefaultCallLimit);
    // A bus of the caller's own (tests).
    DesktopFileHandOff(QDBusConnection bus, UrlOpener openDefault,
                       std::chrono::milliseconds callLimit = kDefaultCallLimit);

    // The portal with its application chooser ("ask"), else the file manager showing the file.
    QCoro::Task<HandOffResult> share(QString path) override;
    // The portal without the chooser, else the default application through openDefault.
    QCoro::Task<HandOffResult> open(QString path) override;

private:
    QDBusConnection bus() const;

    std::optional<QDBusConnection> m_bus;
    UrlOpener m_openDefault;
    std::chrono::milliseconds m_callLimit;
};

} // namespace platform
