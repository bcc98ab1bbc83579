#include "services/ManualClock.h"
#include "ui/FramePacer.h"
#include "ui/LoadingBar.h"
#include "ui/ProgressRing.h"

#include <QPainter>
#include <QScopeGuard>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// The endless animations that pace themselves.
enum class Animation { Ring, Sweep };

// Where an animation stands, in units that grow steadily with time: degrees of the ring, sweeps of the
// bar; and how many of those units a millisecond is worth.
double position(QWidget *widget)
{
    if (auto *ring = qobject_cast<ProgressRing *>(widget))
        return ring->angle();
    return qobject_cast<LoadingBar *>(widget)->sweep();
}

double perMs(Animation animation)
{
    return animation == Animation::Ring ? ProgressRing::kDegreesPerMs : 1.0 / double(LoadingBar::kSweep.count());
}

double period(Animation animation)
{
    return animation == Animation::Ring ? 360.0 : 1.0;
}

// The animation's backdrop. Every frame of it paints this beneath, as a window recomposing around it
// would: a frame costs frameCost of the clock's time, and each one is noted with the animation's position.
class CostlyBackdrop : public QWidget {
public:
    CostlyBackdrop(ManualClock &clock, std::chrono::milliseconds frameCost, Animation animation)
        : m_clock(clock)
        , m_frameCost(frameCost)
    {
        resize(120, 120);
        if (animation == Animation::Ring) {
            animated = new ProgressRing(40, Qt::white, this);
            animated->move(40, 40);
        } else {
            animated = new LoadingBar(Qt::white, this);
            animated->setGeometry(0, 0, 120, 3);
        }
    }

    struct Frame {
        std::chrono::milliseconds at;
        double position;
    };
    QList<Frame> frames;
    QWidget *animated = nullptr;
    bool costly = false; // off while the window is first drawn: the animation's timer runs then already

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::black);
        frames.append({m_clock.monotonic(), position(animated)});
        if (costly && m_frameCost > 0ms)
            m_clock.advance(m_frameCost);
    }

private:
    ManualClock &m_clock;
    std::chrono::milliseconds m_frameCost;
};

// Moves the clock on by span a millisecond at a time, delivering what was posted meanwhile after each
// step, as the program's own event loop does between its timers. Only posted events: the window
// system's (a late expose) would paint frames of their own, whenever they happen to arrive.
void run(ManualClock &clock, std::chrono::milliseconds span)
{
    const std::chrono::milliseconds end = clock.monotonic() + span;
    while (clock.monotonic() < end) {
        clock.advance(1ms);
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace

class TestFramePacing : public QObject {
    Q_OBJECT
private slots:
    void pacesItselfByWhatAFrameCosts_data();
    void pacesItselfByWhatAFrameCosts();
    void stillWhileHidden_data();
    void stillWhileHidden();
    void aClockJumpGivesOneFrame_data();
    void aClockJumpGivesOneFrame();
};

void TestFramePacing::pacesItselfByWhatAFrameCosts_data()
{
    QTest::addColumn<Animation>("animation");
    QTest::addColumn<int>("costMs");
    QTest::addColumn<int>("fewestFrames"); // in 10 s of the clock
    for (const auto &[animation, name] : {std::pair(Animation::Ring, "ring"), std::pair(Animation::Sweep, "sweep")}) {
        QTest::addRow("%s, cheap frames: smooth", name) << animation << 0 << 600;
        QTest::addRow("%s, a few ms: still smooth", name) << animation << 3 << 500;
        QTest::addRow("%s, a slow window: fewer frames", name) << animation << 30 << 50;
        QTest::addRow("%s, a very slow window", name) << animation << 200 << 8;
    }
}

void TestFramePacing::pacesItselfByWhatAFrameCosts()
{
    QFETCH(Animation, animation);
    QFETCH(int, costMs);
    QFETCH(int, fewestFrames);
    ManualClock clock;
    appclock::install(&clock);
    const auto restore = qScopeGuard([] { appclock::install(nullptr); });
    CostlyBackdrop window(clock, std::chrono::milliseconds(costMs), animation);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    window.frames.clear();
    window.costly = true;

    run(clock, 10s);
    const auto &frames = window.frames;

    // The animation keeps going, and takes at most a sixth of the thread whatever a frame costs.
    QVERIFY2(frames.size() >= fewestFrames, qPrintable(QString::number(frames.size())));
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const double share = double(costMs) / double((frames[i].at - frames[i - 1].at).count());
        QVERIFY2(share <= 1.0 / (1 + FramePacer::kLoadFactor) + 1e-9,
                 qPrintable(QStringLiteral("frame %1: %2 of the thread").arg(i).arg(share)));
    }

    // It moves at one speed, frames or none: the position follows the time between frames.
    const double whole = period(animation);
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const double moved = std::fmod(frames[i].position - frames[i - 1].position + whole, whole);
        const double expected = std::fmod(double((frames[i].at - frames[i - 1].at).count()) * perMs(animation), whole);
        QVERIFY2(std::abs(moved - expected) < 1e-6,
                 qPrintable(QStringLiteral("frame %1: %2 against %3").arg(i).arg(moved).arg(expected)));
    }
}

void TestFramePacing::stillWhileHidden_data()
{
    QTest::addColumn<Animation>("animation");
    QTest::newRow("ring") << Animation::Ring;
    QTest::newRow("sweep") << Animation::Sweep;
}

void TestFramePacing::stillWhileHidden()
{
    QFETCH(Animation, animation);
    ManualClock clock;
    appclock::install(&clock);
    const auto restore = qScopeGuard([] { appclock::install(nullptr); });
    CostlyBackdrop window(clock, 0ms, animation);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.animated->hide();
    QCoreApplication::processEvents();
    window.frames.clear();
    QCOMPARE(clock.activeTimerCount(), 0);
    run(clock, 1s);
    QVERIFY(window.frames.isEmpty());

    // Shown again, it moves again.
    window.animated->show();
    run(clock, 1s);
    QVERIFY(window.frames.size() > 10);
}

void TestFramePacing::aClockJumpGivesOneFrame_data()
{
    QTest::addColumn<Animation>("animation");
    QTest::addColumn<int>("costMs");
    QTest::addColumn<int>("jumpMs");
    for (const auto &[animation, name] : {std::pair(Animation::Ring, "ring"), std::pair(Animation::Sweep, "sweep")}) {
        QTest::addRow("%s, a minute", name) << animation << 0 << 59'000;
        QTest::addRow("%s, an hour", name) << animation << 0 << 3'600'000;
        QTest::addRow("%s, a minute in a slow window", name) << animation << 30 << 59'000;
    }
}

// A move of the clock in one step (a test's jump to a download's stall limit) gives one frame, not a
// repaint for every frame interval it spans, all drawn before anything else could run; the animation
// goes on at its pace afterwards, and its next frame moves by all the time the jump spanned.
void TestFramePacing::aClockJumpGivesOneFrame()
{
    QFETCH(Animation, animation);
    QFETCH(int, costMs);
    QFETCH(int, jumpMs);
    ManualClock clock;
    appclock::install(&clock);
    const auto restore = qScopeGuard([] { appclock::install(nullptr); });
    CostlyBackdrop window(clock, std::chrono::milliseconds(costMs), animation);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    window.costly = true;
    run(clock, 1s);
    QVERIFY(!window.frames.isEmpty());
    const CostlyBackdrop::Frame before = window.frames.last();
    window.frames.clear();

    clock.advance(std::chrono::milliseconds(jumpMs));
    QCOMPARE(window.frames.size(), 1);
    // Nor one more for the jump once what it posted is delivered: the next waits for the clock.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(window.frames.size(), 1);

    // It goes on at its pace, and the frame after the jump has moved by all of it.
    run(clock, 1s);
    QVERIFY2(window.frames.size() > 3, qPrintable(QString::number(window.frames.size())));
    window.frames.prepend(before);
    const double whole = period(animation);
    for (qsizetype i = 1; i < window.frames.size(); ++i) {
        const auto &[at, position] = window.frames[i];
        const double moved = std::fmod(position - window.frames[i - 1].position + whole, whole);
        const double expected = std::fmod(double((at - window.frames[i - 1].at).count()) * perMs(animation), whole);
        QVERIFY2(std::abs(moved - expected) < 1e-6,
                 qPrintable(QStringLiteral("frame %1: %2 against %3").arg(i).arg(moved).arg(expected)));
    }
    QVERIFY(window.frames[2].at - window.frames[1].at >= std::chrono::milliseconds(jumpMs) - 1s);
}

QTEST_MAIN(TestFramePacing)
#include "test_frame_pacing.moc"
