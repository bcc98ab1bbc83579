#pragma once

#include <QDialog>

// A message for the user with one action, "OK", on the dark panel. It opens without waiting:
// whoever asked for it goes on at once (the web shell shows a page's alerts one at a time, see
// PageAlerts). The text is shown as plain text, whatever it holds.
class AlertDialog : public QDialog {
    Q_OBJECT
public:
    AlertDialog(const QString &text, QWidget *parent);

    // Opens one over parent and returns it (it deletes itself when closed).
    static AlertDialog *open(const QString &text, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};
