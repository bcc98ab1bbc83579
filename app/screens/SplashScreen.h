#pragma once

#include "models/OrvaneServer.h"

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

// The first screen: the logo fades and grows in while the last appliance is checked; once the
// intro has run 1200 ms and the decision is made, the splash hands over to the web shell (a
// verified last appliance) or to the server selection, exactly once.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControllerMs = 2400;
    static constexpr int kIntroStepMs = 1200;
    static constexpr int kLogoWidth = 260;

    explicit SplashScreen(QWidget *parent = nullptr);
    ~SplashScreen() override;

    // Logo opacity and scale at a point (0..1) of the controller.
    static double opacityAt(double t);
    static double scaleAt(double t);

    bool introDone() const { return m_introDone; }
    bool routeDecided() const { return m_routeDecided; }
    bool navigated() const { return m_navigated; }
    bool introStarted() const { return m_introStarted; }
    double progress() const { return m_progress; }

signals:
    // The decision, for diagnostics and tests: the appliance to open, or none.
    void routeChosen(std::optional<OrvaneServer> target);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void beginIntro();
    void decideRoute();
    void tryNavigate();

    QVariantAnimation m_controller;
    double m_progress = 0.0;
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
