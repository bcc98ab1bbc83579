#pragma once

#include "ui/ObservableFlag.h"

#include <QWidget>

class Navigator;

// The frame around the whole screen stack. It owns the process-wide "unlocked" flag that screens
// wait for before they show anything private; the flag starts true.
class LockGate : public QWidget {
    Q_OBJECT
public:
    explicit LockGate(Navigator *navigator, QWidget *parent = nullptr);

    static ObservableFlag &unlocked();

    Navigator *navigator() const { return m_navigator; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Navigator *m_navigator;
};
