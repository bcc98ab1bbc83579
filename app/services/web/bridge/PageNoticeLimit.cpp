/*
 * A token bucket for page notifications: take first refills from the elapsed monotonic time, then
 * spends a token or counts a drop. Each drop restarts a single-shot quiet timer whose timeout logs
 * and resets the count; the destructor logs whatever is still unreported.
 */
#include "PageNoticeLimit.h"

#include "services/Clock.h"
#include "services/Log.h"

#include <algorithm>
#include <cstdint>

PageNoticeLimit::PageNoticeLimit(QObject *parent)
    : QObject(parent)
    , m_refilledAt(appclock::clock().monotonic())
{
}

PageNoticeLimit::~PageNoticeLimit()
{
    report();
}

bool PageNoticeLimit::take()
{
    refill();
    if (m_tokens > 0) {
        --m_tokens;
        return true;
    }
    ++m_dropped;
    if (!m_quiet) {
        // The timer is created on the first drop and kept for later ones.
        m_quiet.reset(appclock::clock().newTimer());
        m_quiet->setSingleShot(true);
        connect(m_quiet.get(), &ClockTimer::timeout, this, &PageNoticeLimit::report);
    }
    // Restarted by every drop, it fires kRefill after the last one.
    m_quiet->start(kRefill);
    return false;
}

void PageNoticeLimit::refill()
{
    const std::chrono::milliseconds now = appclock::clock().monotonic();
    const auto earned = (now - m_refilledAt) / kRefill;
    if (earned <= 0)
        return;
    // Tokens 0 after 2.5 s: earned is 2, tokens 2, and m_refilledAt moves on 2 s, keeping the half
    // second already waited. Tokens 3 after 4 s: capped at 5, so m_refilledAt becomes now.
    m_tokens = int(std::min<std::int64_t>(kBurst, m_tokens + std::int64_t(earned)));
    // A full bucket earns nothing more; otherwise the part of an interval already waited counts.
    m_refilledAt = m_tokens == kBurst ? now : m_refilledAt + earned * kRefill;
}

void PageNoticeLimit::report()
{
    if (m_dropped == 0)
        return;
    applog::line(QStringLiteral("page notifications: %1 dropped (more than %2 at once, then one a second)")
                     .arg(m_dropped)
                     .arg(kBurst));
    m_dropped = 0;
}
