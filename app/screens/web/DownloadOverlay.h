#pragma once

#include <QWidget>

class ElidedLabel;
class QPushButton;

// Shown along the bottom of the page while a download runs: a spinner, "Downloading…", the file's
// name and a Cancel button. It shows no progress value: the page hands the file over whole.
class DownloadOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 14;

    explicit DownloadOverlay(QWidget *parent = nullptr);

    void setFileName(const QString &name);
    QString fileName() const;
    QPushButton *cancelButton() const { return m_cancel; }
    // Along the bottom of an area of this size, kMargin from its edges.
    QRect placement(const QSize &area) const;

signals:
    // The user asked to stop the download.
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ElidedLabel *m_name = nullptr;
    QPushButton *m_cancel = nullptr;
};
