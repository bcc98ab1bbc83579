#pragma once

#include "Notifier.h"

#include <string>

namespace platform {

// Toast notifications on Windows 10 and later for a program that is not packaged: init registers the
// app's identity (display name, app user model id, activator class id) and takes that id for the
// process; show sends a plain two-line toast. Windows answers at once, so nothing here waits.
// Built with MSVC only: it uses C++/WinRT from the Windows SDK.
class ToastNotifier : public Notifier {
public:
    QCoro::Task<NotifierResult> init(AppIdentity identity) override;
    QCoro::Task<NotifierResult> show(QString title, QString body) override;

private:
    std::wstring m_appUserModelId;
};

} // namespace platform
