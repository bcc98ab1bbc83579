#include "OrvaneZavudoApp.h"

#include "screens/LockGate.h"
#include "screens/SplashScreen.h"
#include "ui/Navigator.h"

// The assets are compiled into the static "app" library; the linker keeps them only when asked.
static void initAppResources()
{
    Q_INIT_RESOURCE(assets);
}

OrvaneZavudoApp::OrvaneZavudoApp(QWidget *parent)
    : QWidget(parent)
    , m_navigator(new Navigator)
    , m_gate(new LockGate(m_navigator, this))
{
    initAppResources();
    setObjectName(QStringLiteral("OrvaneZavudoApp"));
    setWindowTitle(QString::fromLatin1(kTitle));
    m_navigator->push(new SplashScreen);
}

void OrvaneZavudoApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_gate->setGeometry(rect());
}
