/*
 * Sends Windows toasts for a program that is not packaged. init registers the identity through
 * wintoast::registerToastSender, which also makes the process take the app user model id, and then
 * asks Windows whether toasts for that id are enabled. show builds a two-line toast and checks the
 * same setting again before sending it, using the id that init stored in m_appUserModelId. Windows
 * errors arrive as winrt::hresult_error and are turned into Failed results with text, so neither
 * method throws them to its caller.
 */
#include "ToastNotifier.h"

#include "windows/ToastRegistration.h"

#include <winrt/Windows.Data.Xml.Dom.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.UI.Notifications.h>

namespace platform {
namespace {
using winrt::Windows::Data::Xml::Dom::XmlDocument;
using winrt::Windows::UI::Notifications::NotificationSetting;
using winrt::Windows::UI::Notifications::ToastNotification;
using winrt::Windows::UI::Notifications::ToastNotificationManager;
using winrt::Windows::UI::Notifications::ToastTemplateType;

const char *const kTurnedOff = "notifications are turned off for this app in the Windows settings";

// Prefers the message Windows supplies; when it is empty, the code is shown as eight zero-padded
// hex digits, so a code of 0x5 gives "Windows error 0x00000005".
QString errorText(const winrt::hresult_error &error)
{
    const std::wstring message(error.message());
    return message.empty() ? QStringLiteral("Windows error 0x%1").arg(quint32(error.code()), 8, 16, QLatin1Char('0'))
                           : QString::fromStdWString(message);
}

// Only Enabled counts as on; every other NotificationSetting value is treated as turned off.
bool enabled(const winrt::Windows::UI::Notifications::ToastNotifier &notifier)
{
    return notifier.Setting() == NotificationSetting::Enabled;
}
} // namespace

QCoro::Task<NotifierResult> ToastNotifier::init(AppIdentity identity)
{
    m_appUserModelId = identity.appUserModelId.toStdWString();
    std::wstring error;
    // A registration failure ends init before any WinRT call, and the registration's own text
    // becomes the result.
    if (!wintoast::registerToastSender(m_appUserModelId, identity.displayName.toStdWString(),
                                       identity.activatorClsid.toStdWString(), &error))
        co_return NotifierResult{NotifierStatus::Failed, QString::fromStdWString(error)};
    try {
        // Turned off by the user or a policy: an answer, not a failure to retry.
        if (!enabled(ToastNotificationManager::CreateToastNotifier(winrt::hstring(m_appUserModelId))))
            co_return NotifierResult{NotifierStatus::Declined, QString::fromLatin1(kTurnedOff)};
    } catch (const winrt::hresult_error &e) {
        co_return NotifierResult{NotifierStatus::Failed, errorText(e)};
    }
    co_return NotifierResult{NotifierStatus::Done, {}};
}

QCoro::Task<NotifierResult> ToastNotifier::show(QString title, QString body)
{
    try {
        // The text goes in as text nodes, so a page's text never becomes toast markup.
        const XmlDocument content = ToastNotificationManager::GetTemplateContent(ToastTemplateType::ToastText02);
        // The template's first text element takes the title and the second takes the body.
        const auto lines = content.GetElementsByTagName(L"text");
        lines.Item(0).AppendChild(content.CreateTextNode(winrt::hstring(title.toStdWString())));
        lines.Item(1).AppendChild(content.CreateTextNode(winrt::hstring(body.toStdWString())));
        const auto notifier = ToastNotificationManager::CreateToastNotifier(winrt::hstring(m_appUserModelId));
        // Checked again on every show because the setting can change after init; here a turned-off
        // setting is a failure, while init reports it as Declined.
        if (!enabled(notifier))
            co_return NotifierResult{NotifierStatus::Failed, QString::fromLatin1(kTurnedOff)};
        notifier.Show(ToastNotification(content));
    } catch (const winrt::hresult_error &e) {
        co_return NotifierResult{NotifierStatus::Failed, errorText(e)};
    }
    co_return NotifierResult{NotifierStatus::Done, {}};
}

} // namespace platform
