#include "SplashScreen.h"

#include "Theme.h"

#include "screens/LockGate.h"
#include "screens/Routes.h"
#include "services/EdgeVerifier.h"
#include "services/PrefsService.h"
#include "ui/Navigator.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>

#include <QCoroTask>

namespace {
// The curves the motion was designed with: ease-out, ease-in and ease-in-out cubic Béziers.
QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}
const QEasingCurve &easeOut()
{
    static const QEasingCurve c = bezier({0.0, 0.0}, {0.58, 1.0});
    return c;
}
const QEasingCurve &easeIn()
{
    static const QEasingCurve c = bezier({0.42, 0.0}, {1.0, 1.0});
    return c;
}
const QEasingCurve &easeInOut()
{
    static const QEasingCurve c = bezier({0.42, 0.0}, {0.58, 1.0});
    return c;
}
} // namespace

SplashScreen::SplashScreen(QWidget *parent, std::optional<std::chrono::milliseconds> processStart)
    : QWidget(parent)
    , m_clock(appclock::clock())
    , m_frameTimer(m_clock.newTimer(this))
    , m_introStep(m_clock.newTimer(this))
    , m_processStart(processStart)
    , m_logo(theme::logo())
{
    setObjectName(QStringLiteral("SplashScreen"));
    setAccessibleName(QStringLiteral("Orvane Zavudo"));
    setAttribute(Qt::WA_OpaquePaintEvent);

    connect(m_frameTimer, &ClockTimer::timeout, this, &SplashScreen::onFrame);
    m_introStep->setSingleShot(true);
    connect(m_introStep, &ClockTimer::timeout, this, [this] {
        m_introDone = true;
        tryNavigate();
    });

    decideRoute();

    if (LockGate::unlocked().value()) {
        beginIntro();
    } else {
        // Nothing of the splash was seen before the unlock: its intro then runs in full.
        m_processStart.reset();
        m_unlockListener = connect(&LockGate::unlocked(), &ObservableFlag::changed, this, [this](bool unlocked) {
            if (!unlocked)
                return;
            disconnect(m_unlockListener);
            beginIntro();
        });
    }
}

SplashScreen::~SplashScreen()
{
    // A web shell made beneath the splash and never handed over goes with it.
    if (!m_navigated && m_next && m_next->parentWidget() != this)
        m_next->deleteLater();
    disconnect(m_unlockListener);
}

double SplashScreen::opacityAt(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    if (t < 0.35)
        return easeOut().valueForProgress(t / 0.35);
    if (t <= 0.65)
        return 1.0;
    return 1.0 - easeIn().valueForProgress((t - 0.65) / 0.35);
}

double SplashScreen::scaleAt(double t)
{
    return 0.86 + (1.06 - 0.86) * easeInOut().valueForProgress(std::clamp(t, 0.0, 1.0));
}

std::chrono::milliseconds SplashScreen::introStepLeft(std::optional<std::chrono::milliseconds> processStart,
                                                      std::chrono::milliseconds now)
{
    const std::chrono::milliseconds step{kIntroStepMs};
    if (!processStart)
        return step;
    return std::clamp(step - (now - *processStart), std::chrono::milliseconds(0), step);
}

void SplashScreen::beginIntro()
{
    m_introStarted = true;
    m_controllerStart = m_clock.monotonic();
    m_progress = 0.0;
    update();
    m_frameTimer->start(std::chrono::milliseconds(kFrameIntervalMs));
    m_introStep->start(introStepLeft(m_processStart, m_controllerStart));
    m_processStart.reset();
}

void SplashScreen::onFrame()
{
    const std::chrono::milliseconds elapsed = m_clock.monotonic() - m_controllerStart;
    m_progress = std::clamp(double(elapsed.count()) / kControllerMs, 0.0, 1.0);
    update();
    if (elapsed.count() < kControllerMs)
        return;
    // The controller's end sets the intro done again; by then the splash has normally left.
    m_frameTimer->stop();
    m_introDone = true;
    tryNavigate();
}

void SplashScreen::decideRoute()
{
    // Runs on its own; the guard tells whether the splash still exists after each wait.
    [](QPointer<SplashScreen> self) -> QCoro::Task<> {
        std::optional<OrvaneServer> target;
        std::optional<QString> model;
        if (const auto last = PrefsService::loadLastServer()) {
            self->m_hasSavedAppliance = true;
            const EdgeCheck check = co_await EdgeVerifier::identify(*last);
            if (check.verified()) {
                target = last;
                model = check.model;
            }
        }
        if (!self)
            co_return;
        self->m_target = target;
        self->m_targetModel = model;
        self->m_routeDecided = true;
        // The appliance is verified: its page starts loading now, behind the intro, so that it is
        // ready when the splash leaves. Never earlier: the saved session must not reach an address
        // that has not proved to be the appliance. A splash on screen shows its first frame first.
        if (target && !self->m_navigated && (self->m_pastFirstFrame || !self->isVisible()))
            self->makeWebShell();
        emit self->routeChosen(target);
        self->tryNavigate();
    }(this);
}

void SplashScreen::afterFirstFrame()
{
    m_pastFirstFrame = true;
    if (m_navigated)
        return;
    if (m_target) {
        if (!m_next)
            makeWebShell();
    } else if (!m_routeDecided && m_hasSavedAppliance) {
        // While the appliance answers its check, the web engine starts; it loads nothing yet.
        routes::prepareWebShell();
    }
}

void SplashScreen::makeWebShell()
{
    m_next = routes::webShell(*m_target, m_targetModel.value_or(QString()));
    // Shown beneath the splash, which covers it: the engine draws the page meanwhile, so the hand-over's
    // fade starts on a drawn page rather than on a view that only then begins to draw.
    if (QWidget *stack = parentWidget()) {
        m_next->setParent(stack);
        m_next->setGeometry(geometry());
        m_next->stackUnder(this);
        m_next->show();
    } else {
        m_next->setParent(this);
        m_next->hide();
    }
}

void SplashScreen::tryNavigate()
{
    if (m_navigated || !m_introDone || !m_routeDecided)
        return;
    auto *navigator = qobject_cast<Navigator *>(parentWidget());
    if (!navigator || navigator->top() != this)
        return;
    // A splash that never got painted (a minimised window) has not made its web shell yet.
    if (m_target && !m_next)
        makeWebShell();
    m_navigated = true;
    QWidget *next = m_next ? m_next.data() : routes::serverSelect();
    navigator->replaceTop(next);
}

void SplashScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_next && m_next->parentWidget() != this)
        m_next->setGeometry(geometry());
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    if (!m_firstFrameShown) {
        m_firstFrameShown = true;
        // Posted: it runs after this frame has been flushed to the window.
        QTimer::singleShot(0, this, &SplashScreen::afterFirstFrame);
    }
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_logo.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(std::clamp(opacityAt(m_progress), 0.0, 1.0));
    const double scale = scaleAt(m_progress);
    const QSizeF logical(kLogoWidth, kLogoWidth * double(m_logo.height()) / m_logo.width());
    p.translate(QRectF(rect()).center());
    p.scale(scale, scale);
    p.drawPixmap(QRectF(QPointF(-logical.width() / 2, -logical.height() / 2), logical), m_logo,
                 QRectF(m_logo.rect()));
}
