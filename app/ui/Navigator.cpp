#include "Navigator.h"

#include <QPainter>
#include <QResizeEvent>

class FadeCover : public QWidget {
public:
    using QWidget::QWidget;
    double opacity = 0.0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, int(opacity * 255)));
    }
};

namespace {

// The keyboard goes to the screen shown, unless the screen put it on one of its own controls as it
// showed (a companion screen starts on Back): taking it back to the screen itself would leave a screen
// reader on a nameless page.
void focusScreen(QWidget *screen)
{
    if (!screen->isAncestorOf(screen->window()->focusWidget()))
        screen->setFocus();
}

} // namespace

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
    , m_cover(new FadeCover(this))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    m_cover->hide();
    m_fade.setDuration(int(kFadeDuration.count()));
    m_fade.setStartValue(1.0);
    m_fade.setEndValue(0.0);
    m_fade.setEasingCurve(QEasingCurve::Linear);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_cover->opacity = v.toDouble();
        m_cover->update();
    });
    connect(&m_fade, &QVariantAnimation::finished, this, &Navigator::finishTransition);
}

QWidget *Navigator::top() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last().data();
}

bool Navigator::transitionRunning() const
{
    return m_fade.state() == QAbstractAnimation::Running;
}

void Navigator::push(QWidget *screen)
{
    present(screen, {});
}

void Navigator::replaceTop(QWidget *screen)
{
    QList<QPointer<QWidget>> leaving;
    if (!m_stack.isEmpty())
        leaving.append(m_stack.takeLast());
    present(screen, leaving);
}

void Navigator::replaceAll(QWidget *screen)
{
    QList<QPointer<QWidget>> leaving = m_stack;
    m_stack.clear();
    present(screen, leaving);
}

void Navigator::pop()
{
    if (m_stack.size() < 2)
        return;
    QPointer<QWidget> leaving = m_stack.takeLast();
    if (leaving)
        leaving->deleteLater();
    if (QWidget *screen = top()) {
        screen->show();
        focusScreen(screen);
    }
    emit topChanged(top());
}

void Navigator::present(QWidget *screen, QList<QPointer<QWidget>> leaving)
{
    // A transition still running ends now: what it was removing goes at once.
    if (transitionRunning()) {
        m_fade.stop();
        finishTransition();
    }
    screen->setParent(this);
    screen->setGeometry(rect());
    m_stack.append(screen);
    m_leaving = leaving;
    screen->show();
    screen->raise();
    focusScreen(screen);

    m_cover->setGeometry(rect());
    m_cover->opacity = 1.0;
    m_cover->show();
    m_cover->raise();
    m_fade.start();
    emit topChanged(screen);
}

void Navigator::finishTransition()
{
    m_cover->hide();
    for (const QPointer<QWidget> &old : std::as_const(m_leaving)) {
        if (old)
            old->deleteLater();
    }
    m_leaving.clear();
    // Screens below the top stay alive but hidden, keeping their state.
    for (int i = 0; i + 1 < m_stack.size(); ++i) {
        if (m_stack[i])
            m_stack[i]->hide();
    }
    emit transitionFinished();
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const QPointer<QWidget> &screen : std::as_const(m_stack)) {
        if (screen)
            screen->setGeometry(rect());
    }
    for (const QPointer<QWidget> &screen : std::as_const(m_leaving)) {
        if (screen)
            screen->setGeometry(rect());
    }
    m_cover->setGeometry(rect());
}
