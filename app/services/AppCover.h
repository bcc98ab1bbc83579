#pragma once

#include <QObject>

// Whether the app lock's cover is up. The lock gate sets it; what the app shows outside its window
// (system notifications, in-app messages that would outlive the cover) reads it, so a passer-by at a
// locked computer sees nothing of the page.
class AppCover : public QObject {
    Q_OBJECT
public:
    static AppCover &instance();

    bool isUp() const { return m_up; }
    void set(bool up);

signals:
    void changed(bool up);

private:
    bool m_up = false;
};
