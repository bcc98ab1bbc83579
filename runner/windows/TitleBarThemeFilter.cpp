/*
 * Keeps one widget's title bar in step with the system theme. The theme is applied at construction
 * and again whenever Windows reports a colour change for that widget's window. The filter is
 * installed and removed together with this object.
 */
#include "TitleBarThemeFilter.h"

#include "TitleBarTheme.h"

#include <QCoreApplication>
#include <QWidget>

namespace winrunner {

TitleBarThemeFilter::TitleBarThemeFilter(QWidget *window)
    : m_window(window)
{
    applyTitleBarTheme(reinterpret_cast<HWND>(m_window->winId()));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TitleBarThemeFilter::~TitleBarThemeFilter()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TitleBarThemeFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && msg->hwnd == reinterpret_cast<HWND>(m_window->winId()))
        applyTitleBarTheme(msg->hwnd);
    // Always false, so Qt and any other filters still receive every message.
    return false;
}

} // namespace winrunner
