#include "FramePacer.h"

#include "services/Clock.h"

#include <QWidget>

#include <algorithm>

using namespace std::chrono_literals;

FramePacer::FramePacer(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
    , m_tick(appclock::clock().newTimer())
{
    m_tick->setSingleShot(true);
    connect(m_tick.get(), &ClockTimer::timeout, this, &FramePacer::frame);
}

FramePacer::~FramePacer() = default;

void FramePacer::start()
{
    ++m_run;
    m_lastFrame = appclock::clock().monotonic();
    m_tick->start(kFrame);
}

void FramePacer::stop()
{
    ++m_run;
    m_tick->stop();
}

void FramePacer::frame()
{
    Clock &clock = appclock::clock();
    const std::chrono::milliseconds begun = clock.monotonic();
    emit advanced(begun - m_lastFrame);
    m_lastFrame = begun;
    // Drawn now rather than on the next turn of the loop, so that what is measured is the whole frame:
    // the widget, and whatever the window recomposes for it.
    if (m_widget)
        m_widget->repaint();
    const std::chrono::milliseconds cost = clock.monotonic() - begun;
    const std::chrono::milliseconds wait = std::clamp<std::chrono::milliseconds>(cost * kLoadFactor, kFrame, 1s);
    // Not started from inside this frame: a timer started here is due again within the same move of
    // the clock, and a long one would be drawn frame by frame, each a full repaint, before anything else.
    QMetaObject::invokeMethod(
        this,
        [this, wait, run = m_run] {
            if (run == m_run)
                m_tick->start(wait);
        },
        Qt::QueuedConnection);
}
