/*
 * Settles the wait once: the first outcome stays, the timer stops, and any waiter resumes on a
 * later event-loop turn.
 */
#include "SignalOrLimit.h"

#include <utility>

void SignalOrLimit::finish(bool signalled)
{
    if (m_outcome)
        return;
    m_outcome = signalled;
    m_timer->stop();
    if (m_waiter) {
        QMetaObject::invokeMethod(
            &m_context, [waiter = std::exchange(m_waiter, {})] { waiter.resume(); }, Qt::QueuedConnection);
    }
}
