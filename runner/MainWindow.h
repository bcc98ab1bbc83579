#pragma once

#include <QWidget>

// The single top-level window. It hosts the app's content filling its client area.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint kOrigin{10, 10};
    static constexpr QSize kLogicalSize{1500, 930};

    explicit MainWindow(QWidget *content);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *m_content;
};
