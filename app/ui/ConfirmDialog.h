#pragma once

#include <QColor>
#include <QDialog>

#include <QCoroTask>

#include <optional>

// A question with two answers on the dark panel: a quiet "Cancel" and a filled button that
// confirms. Texts are plain text.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    // What the quiet button's press finishes the dialog with (Escape rejects).
    static constexpr int kDeclined = 2;

    ConfirmDialog(const QString &title, const QString &text, const QString &confirmText, const QColor &confirmColour,
                  QWidget *parent, const QString &cancelText = QStringLiteral("Cancel"));

    // Opens one over parent and answers true only when the user confirms (Cancel, Escape or the
    // parent going away answer false). The dialog is gone when this returns.
    static QCoro::Task<bool> ask(QWidget *parent, QString title, QString text, QString confirmText,
                                 QColor confirmColour);
    // The same with the quiet button named cancelText, telling its answer (false) apart from a dismissal
    // (Escape, the parent going away: nothing).
    static QCoro::Task<std::optional<bool>> choose(QWidget *parent, QString title, QString text, QString confirmText,
                                                   QColor confirmColour, QString cancelText);

protected:
    void paintEvent(QPaintEvent *event) override;
};
