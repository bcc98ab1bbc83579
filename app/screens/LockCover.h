#pragma once

#include <QWidget>

class QPushButton;

// What a locked app shows over the whole window: the logo, a padlock, "Locked" and the Unlock
// button, in a centred column on black. It paints every pixel, so nothing underneath shows through.
class LockCover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLogoWidth = 160;
    static constexpr int kPadlockSize = 28;

    explicit LockCover(QWidget *parent = nullptr);

    QPushButton *unlockButton() const { return m_unlock; }

signals:
    void unlockRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    // Tab stays on the cover: the screens under it are out of reach.
    bool focusNextPrevChild(bool next) override;

private:
    QPushButton *m_unlock;
};
