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
    m_lastFrame = appclock::clock().monotonic();
    m_tick->start(kFrame);
}

void FramePacer::stop()
{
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
    m_tick->start(std::clamp<std::chrono::milliseconds>(cost * kLoadFactor, kFrame, 1s));
}
