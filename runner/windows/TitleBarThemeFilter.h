#pragma once

#include <QAbstractNativeEventFilter>

class QWidget;

namespace winrunner {

// Applies the title bar theme to the window now and again whenever the system's colours change.
class TitleBarThemeFilter : public QAbstractNativeEventFilter {
public:
    explicit TitleBarThemeFilter(QWidget *window);
    ~TitleBarThemeFilter() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWidget *m_window;
};

} // namespace winrunner
