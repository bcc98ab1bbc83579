#include "MainWindow.h"

#include <QEvent>
#include <QShortcut>

MainWindow::MainWindow(QWidget *content)
    : m_content(content)
{
    setWindowTitle(QStringLiteral("Orvane Zavudo"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/orvanemobile.png")));
    // Qt scales logical pixels by the screen's device pixel ratio, as the window's monitor asks.
    move(kOrigin);
    resize(kLogicalSize);
    m_content->setParent(this);
    m_content->setGeometry(rect());
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);

    // Explicit keys: the platform's standard ones differ (no Quit key on Windows; F11 is not full
    // screen everywhere), and the README names these.
    auto *quit = new QShortcut(kQuitKey, this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    auto *fullScreen = new QShortcut(kFullScreenKey, this);
    connect(fullScreen, &QShortcut::activated, this, [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}

bool MainWindow::event(QEvent *event)
{
    // Activating the window gives the content the keyboard focus.
    if (event->type() == QEvent::WindowActivate && !m_content->hasFocus() && !m_content->isAncestorOf(focusWidget()))
        m_content->setFocus();
    return QWidget::event(event);
}
