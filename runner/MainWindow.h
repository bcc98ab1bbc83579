#pragma once

#include <QKeySequence>
#include <QWidget>

// The single top-level window. It hosts the app's content filling its client area.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint kOrigin{10, 10};
    static constexpr QSize kLogicalSize{1500, 930};

    // The window's own keys, wherever the keyboard is in it: quit, and full screen on and off.
    static inline const QKeySequence kQuitKey{Qt::CTRL | Qt::Key_Q};
    static inline const QKeySequence kFullScreenKey{Qt::Key_F11};

    explicit MainWindow(QWidget *content);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *m_content;
};
