/*
 * Free helpers for the web shell's menu. The navigation helpers find the Navigator as the screen's
 * parent widget. The coroutine helpers take QPointer arguments and check them again after each
 * co_await, because the screen or page can be destroyed while a dialog, a verification or a poll
 * is pending. forgetSiteData runs the clear script and then polls a second script until it reports
 * completion or three seconds pass, and only then removes the host's cookies.
 */
#include "ShellMenuActions.h"

#include "ApplianceScript.h"
#include "PageScripts.h"
#include "WebProfile.h"

#include "Platform.h"
#include "screens/Routes.h"
#include "services/Clock.h"
#include "services/PrefsService.h"
#include "ui/ConfirmDialog.h"
#include "ui/Navigator.h"
#include "ui/Snack.h"

#include <chrono>

namespace shellmenu {

namespace {
// Forget waits for the page to finish clearing its storage, asking this often, at most this long.
constexpr std::chrono::milliseconds kSiteDataPoll{20};
constexpr std::chrono::milliseconds kSiteDataClearLimit{3000};
} // namespace

void openCompanion(QWidget *shell, QWidget *companion)
{
    // Without a Navigator parent nothing would own the companion, so it is deleted here.
    if (auto *navigator = shell ? qobject_cast<Navigator *>(shell->parentWidget()) : nullptr)
        navigator->push(companion);
    else
        delete companion;
}

void goToServerSelect(QWidget *screen)
{
    if (auto *navigator = screen ? qobject_cast<Navigator *>(screen->parentWidget()) : nullptr)
        navigator->replaceAll(routes::serverSelect());
}

QCoro::Task<bool> confirmForget(QPointer<QWidget> screen, QString model)
{
    if (!screen)
        co_return false;
    const QString name = model.isEmpty() ? QStringLiteral("this Orvane Edge") : model;
    const bool confirmed = co_await ConfirmDialog::ask(
        screen, QStringLiteral("Forget this server?"),
        QStringLiteral("This removes %1 from auto-connect and permanently deletes its saved session on this "
                       "device. This can\u2019t be undone.")
            .arg(name),
        QStringLiteral("Forget"), QColor(0xF4, 0x3F, 0x5E));
    // The screen may have closed while the dialog was open; a vanished screen counts as not
    // confirmed.
    co_return confirmed &&screen;
}

QCoro::Task<> forgetSiteData(QPointer<QWebEnginePage> page, QUrl appliance, QString host)
{
    if (page) {
        const QString clear = QString::fromLatin1(pagescripts::kClearSiteDataJs);
        const QString cleared = QString::fromLatin1(pagescripts::kSiteDataClearedJs);
        bridge::GuardedRun run = co_await appliancescript::runOnAppliance(page, appliance, clear);
        // The page clears its databases and caches after the script has returned: wait for the end,
        // as the page goes with the screen.
        Clock &clock = appclock::clock();
        const std::chrono::milliseconds until = clock.monotonic() + kSiteDataClearLimit;
        // The loop ends when the page is gone, a script did not run, a script returns true, or the
        // deadline passes. With a 20 ms poll and a 3000 ms limit that is about 150 checks at most.
        // The first check reads the clear script's own result.
        while (page && run.ran && !run.value.toBool() && clock.monotonic() < until) {
            co_await clock.sleep(kSiteDataPoll);
            run = co_await appliancescript::runOnAppliance(page, appliance, cleared);
        }
    }
    // Cookies are removed even when the page was null or the wait timed out.
    webprofile::forgetCookies(host);
}

QCoro::Task<> toggleAppLock(QPointer<QWidget> screen)
{
    const bool wasOn = PrefsService::loadAppLock();
    platform::VerificationResult result;
    // With no verifier, the status check below sees the default-constructed result.
    if (platform::UserVerifier *verifier = platform::userVerifier())
        result = co_await verifier->verify(wasOn ? platform::VerificationReason::TurnOffAppLock
                                                 : platform::VerificationReason::TurnOnAppLock);
    // Checked after verification, which can outlive the screen; in that case the preference is
    // left as it was.
    if (!screen)
        co_return;
    if (result.status == platform::VerificationStatus::Verified) {
        PrefsService::saveAppLock(!wasOn);
#ifdef Q_OS_WIN
        const QString lockOn = QStringLiteral("App lock on \u2014 Windows Hello required to open.");
#else
        const QString lockOn = QStringLiteral("App lock on \u2014 your system sign-in required to open.");
#endif
        snack::show(screen, wasOn ? QStringLiteral("App lock off.") : lockOn);
    } else {
        snack::show(screen,
                    wasOn ? QStringLiteral("App lock unchanged.")
                          : QStringLiteral("Couldn\u2019t verify \u2014 app lock not enabled."));
    }
}

} // namespace shellmenu
