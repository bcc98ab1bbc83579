#pragma once

#include "ui/ConfirmDialog.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

// A screen's confirmation once it shows (it opens on a later turn of the event loop); null after 5 s.
inline ConfirmDialog *openConfirmation(QWidget *root)
{
    ConfirmDialog *dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = root->findChild<ConfirmDialog *>()) && dialog->isVisible(); }, 5000);
    return dialog;
}

// The push button under root named or labelled name; null when there is none.
inline QPushButton *buttonNamed(QWidget *root, const QString &name)
{
    for (auto *candidate : root->findChildren<QPushButton *>()) {
        if (candidate->accessibleName() == name || candidate->text() == name)
            return candidate;
    }
    return nullptr;
}
