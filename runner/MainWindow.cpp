#include "MainWindow.h"

#include <QEvent>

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
