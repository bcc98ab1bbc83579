#include "LockGate.h"

#include "ui/Navigator.h"

LockGate::LockGate(Navigator *navigator, QWidget *parent)
    : QWidget(parent)
    , m_navigator(navigator)
{
    m_navigator->setParent(this);
}

ObservableFlag &LockGate::unlocked()
{
    static ObservableFlag *flag = new ObservableFlag(true);
    return *flag;
}

void LockGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_navigator->setGeometry(rect());
}
