#pragma once

#include "ui/AppBackground.h"

// Stands where a screen that has not been built yet will go, and says what was decided.
class PlaceholderScreen : public AppBackground {
    Q_OBJECT
public:
    PlaceholderScreen(const QString &title, const QString &detail, QWidget *parent = nullptr);

    QString title() const { return m_title; }

private:
    QString m_title;
};
