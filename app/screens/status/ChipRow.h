#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

// A wrapping row of chips. Setting new texts reuses the chips it has and makes more only when the list
// grows past them, so a poll rebuilds nothing.
class ChipRow : public QWidget {
    Q_OBJECT
public:
    explicit ChipRow(QWidget *parent = nullptr);

    void setTexts(const QStringList &texts);
    QStringList texts() const { return m_texts; }

private:
    QList<QLabel *> m_chips;
    QStringList m_texts;
};
