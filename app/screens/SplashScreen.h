#pragma once

#include "models/OrvaneServer.h"
#include "services/Clock.h"
#include "services/StartClock.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

// The first screen: the logo fades and grows in while the last appliance is checked; once the
// intro has run 1200 ms and the decision is made, the splash hands over to the web shell (a
// verified last appliance) or to the server selection, exactly once.
//
// As the program's first screen the intro counts from the process's start (processStart), so the
// hand-over comes 1200 ms after the program was started, not 1200 ms after its window came up; an
// intro that waited for the app lock counts from the unlock.
//
// Its times (the intro's step, the motion) run on the program's clock as it was when the splash was made.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControllerMs = 2400;
    static constexpr int kIntroStepMs = 1200;
    // The motion is drawn at about 60 frames a second.
    static constexpr int kFrameIntervalMs = 16;
    static constexpr int kLogoWidth = 260;

    // processStart: on the program clock's monotonic time.
    explicit SplashScreen(QWidget *parent = nullptr,
                          std::optional<std::chrono::milliseconds> processStart = startclock::processStart());
    ~SplashScreen() override;

    // Logo opacity and scale at a point (0..1) of the controller.
    static double opacityAt(double t);
    static double scaleAt(double t);
    // How long the intro step still runs when it starts at now: kIntroStepMs counted from the
    // process's start when there is one, else from now.
    static std::chrono::milliseconds introStepLeft(std::optional<std::chrono::milliseconds> processStart,
                                                   std::chrono::milliseconds now);

    bool introDone() const { return m_introDone; }
    bool routeDecided() const { return m_routeDecided; }
    bool navigated() const { return m_navigated; }
    bool introStarted() const { return m_introStarted; }
    double progress() const { return m_progress; }
    // The splash's first frame has been painted: heavy start-up work (the web engine) may run.
    bool firstFrameShown() const { return m_firstFrameShown; }
    // The web shell it will hand over to is made (only ever for a verified appliance).
    bool webShellMade() const { return !m_next.isNull(); }

signals:
    // The decision, for diagnostics and tests: the appliance to open, or none.
    void routeChosen(std::optional<OrvaneServer> target);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void beginIntro();
    void onFrame();
    void decideRoute();
    void afterFirstFrame();
    void makeWebShell();
    void tryNavigate();

    Clock &m_clock;
    // The controller: progress runs from 0 to 1 over kControllerMs from m_controllerStart.
    ClockTimer *m_frameTimer;
    std::chrono::milliseconds m_controllerStart{0};
    ClockTimer *m_introStep;
    // Until the intro has started once: it may count from the process's start.
    std::optional<std::chrono::milliseconds> m_processStart;
    double m_progress = 0.0;
    bool m_firstFrameShown = false;
    bool m_pastFirstFrame = false;
    bool m_hasSavedAppliance = false;
    bool m_introStarted = false;
    bool m_introDone = false;
    bool m_routeDecided = false;
    bool m_navigated = false;
    std::optional<OrvaneServer> m_target;
    std::optional<QString> m_targetModel;
    // The screen the splash hands over to, made as soon as the route is known.
    QPointer<QWidget> m_next;
    QMetaObject::Connection m_unlockListener;
    QPixmap m_logo;
};
