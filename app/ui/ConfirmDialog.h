#pragma once

#include <QColor>
#include <QDialog>

#include <QCoroTask>

// A question with two answers on the dark panel: a quiet "Cancel" and a filled button that
// confirms. Texts are plain text.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDialog(const QString &title, const QString &text, const QString &confirmText, const QColor &confirmColour,
                  QWidget *parent);

    // Opens one over parent and answers true only when the user confirms (Cancel, Escape or the
    // parent going away answer false). The dialog is gone when this returns.
    static QCoro::Task<bool> ask(QWidget *parent, QString title, QString text, QString confirmText,
                                 QColor confirmColour);

protected:
    void paintEvent(QPaintEvent *event) override;
};
