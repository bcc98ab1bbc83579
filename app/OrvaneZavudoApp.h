#pragma once

#include <QWidget>

class LockGate;
class Navigator;

// The app object: the lock gate around the screen stack, which starts on the splash.
class OrvaneZavudoApp : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kTitle = "Orvane Zavudo";

    explicit OrvaneZavudoApp(QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    LockGate *lockGate() const { return m_gate; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Navigator *m_navigator;
    LockGate *m_gate;
};
