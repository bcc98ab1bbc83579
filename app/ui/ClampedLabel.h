#pragma once

#include <QLabel>

// A plain-text label that wraps its text over at most a given number of lines and cuts the last one
// with an ellipsis. Screen readers get the whole text.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(int maxLines, QWidget *parent = nullptr);

    QString fullText() const { return m_text; }
    void setFullText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString clampedTo(int width, int *lines) const;

    int m_maxLines;
    QString m_text;
};
