#include "services/ManualClock.h"
#include "ui/ProgressRing.h"

#include <QPainter>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {
// The ring's backdrop. Every frame of the ring paints it beneath, as a window recomposing around the
// ring would: a frame costs frameCost of the clock's time, and each one is noted with the ring's angle.
class CostlyBackdrop : public QWidget {
public:
    CostlyBackdrop(ManualClock &clock, std::chrono::milliseconds frameCost)
        : m_clock(clock)
        , m_frameCost(frameCost)
    {
        resize(120, 120);
        ring = new ProgressRing(40, Qt::white, this);
        ring->move(40, 40);
    }

    struct Frame {
        std::chrono::milliseconds at;
        double angle;
    };
    QList<Frame> frames;
    ProgressRing *ring = nullptr;
    bool costly = false; // off while the window is first drawn: the ring's timer runs then already

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::black);
        frames.append({m_clock.monotonic(), ring->angle()});
        if (costly && m_frameCost > 0ms)
            m_clock.advance(m_frameCost);
    }

private:
    ManualClock &m_clock;
    std::chrono::milliseconds m_frameCost;
};
} // namespace

class TestProgressRing : public QObject {
    Q_OBJECT
private slots:
    void pacesItselfByWhatAFrameCosts_data();
    void pacesItselfByWhatAFrameCosts();
    void stillWhileHidden();
};

void TestProgressRing::pacesItselfByWhatAFrameCosts_data()
{
    QTest::addColumn<int>("costMs");
    QTest::addColumn<int>("fewestFrames"); // in 10 s of the clock
    QTest::newRow("cheap frames: smooth") << 0 << 600;
    QTest::newRow("a few ms: still smooth") << 3 << 500;
    QTest::newRow("a slow window: fewer frames") << 30 << 50;
    QTest::newRow("a very slow window") << 200 << 8;
}

void TestProgressRing::pacesItselfByWhatAFrameCosts()
{
    QFETCH(int, costMs);
    QFETCH(int, fewestFrames);
    ManualClock clock;
    appclock::install(&clock);
    const auto restore = qScopeGuard([] { appclock::install(nullptr); });
    CostlyBackdrop window(clock, std::chrono::milliseconds(costMs));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    window.frames.clear();
    window.costly = true;

    const std::chrono::milliseconds start = clock.monotonic();
    while (clock.monotonic() - start < 10s)
        clock.advance(1ms);
    const auto &frames = window.frames;
    const std::chrono::milliseconds spent = clock.monotonic() - start;

    // The ring keeps turning, and takes at most a sixth of the thread whatever a frame costs.
    QVERIFY2(frames.size() >= fewestFrames, qPrintable(QString::number(frames.size())));
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const double share = double(costMs) / double((frames[i].at - frames[i - 1].at).count());
        QVERIFY2(share <= 1.0 / (1 + ProgressRing::kLoadFactor) + 1e-9,
                 qPrintable(QStringLiteral("frame %1: %2 of the thread").arg(i).arg(share)));
    }

    // It turns at one speed, frames or none: the angle follows the time between frames.
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const double turned = std::fmod(frames[i].angle - frames[i - 1].angle + 360.0, 360.0);
        const double expected =
            std::fmod(double((frames[i].at - frames[i - 1].at).count()) * ProgressRing::kDegreesPerMs, 360.0);
        QVERIFY2(std::abs(turned - expected) < 1e-6,
                 qPrintable(QStringLiteral("frame %1: %2 against %3").arg(i).arg(turned).arg(expected)));
    }
}

void TestProgressRing::stillWhileHidden()
{
    ManualClock clock;
    appclock::install(&clock);
    const auto restore = qScopeGuard([] { appclock::install(nullptr); });
    CostlyBackdrop window(clock, 0ms);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.ring->hide();
    QCoreApplication::processEvents();
    window.frames.clear();
    QCOMPARE(clock.activeTimerCount(), 0);
    clock.advance(1s);
    QVERIFY(window.frames.isEmpty());

    // Shown again, it turns again.
    window.ring->show();
    clock.advance(1s);
    QVERIFY(window.frames.size() > 10);
}

QTEST_MAIN(TestProgressRing)
#include "test_progress_ring.moc"
