#pragma once

#include <QWidget>

class QLabel;

// What the web shell shows instead of the page when it cannot show it: an error icon, the reason,
// and "Try again".
class WebErrorView : public QWidget {
    Q_OBJECT
public:
    explicit WebErrorView(QWidget *parent = nullptr);

    // The reason, as plain text; "Something went wrong." when it is empty.
    void setMessage(const QString &message);
    QString message() const;

signals:
    void retryRequested();

private:
    QLabel *m_message;
};
