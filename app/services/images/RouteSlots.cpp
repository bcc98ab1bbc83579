#include "RouteSlots.h"

#include "services/OvHttp.h"

#include <QObject>

#include <algorithm>

RouteSlots::Slot::Slot(Slot &&other) noexcept
    : m_slots(std::exchange(other.m_slots, nullptr))
{
}

RouteSlots::Slot &RouteSlots::Slot::operator=(Slot &&other) noexcept
{
    if (this != &other) {
        if (m_slots)
            m_slots->release();
        m_slots = std::exchange(other.m_slots, nullptr);
    }
    return *this;
}

RouteSlots::Slot::~Slot()
{
    if (m_slots)
        m_slots->release();
}

RouteSlots::RouteSlots(int limit)
    : m_limit(std::max(1, limit))
{
}

RouteSlots::Slot::Slot(RouteSlots &places)
    : m_slots(&places)
{
}

QCoro::Task<> RouteSlots::acquire(QObject *owner)
{
    if (m_inFlight < m_limit) {
        ++m_inFlight;
        co_return;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->owner = owner;
    waiter->owned = owner != nullptr;
    if (owner) {
        const std::weak_ptr<Waiter> weak = waiter;
        waiter->watch = QObject::connect(owner, &QObject::destroyed, [this, weak] { drop(weak); });
    }
    m_waiting.push_back(waiter);
    // Should this frame go while it waits, the waiter goes with it, and with it any place it was given.
    const later::Result<bool> granted = waiter->granted;
    const bool given = co_await granted;
    if (!given)
        throw OvOwnerGone();
    // Given a place, but the owner went before this resumed: the place goes back with the waiter.
    if (owner && !waiter->owner)
        throw OvOwnerGone();
    // From here the caller's Slot holds it.
    waiter->slot->m_slots = nullptr;
}

void RouteSlots::release()
{
    --m_inFlight;
    grantWaiting();
}

void RouteSlots::drop(const std::weak_ptr<Waiter> &gone)
{
    const std::shared_ptr<Waiter> waiter = gone.lock();
    if (!waiter)
        return;
    const auto found = std::find(m_waiting.begin(), m_waiting.end(), waiter);
    if (found == m_waiting.end())
        return;
    m_waiting.erase(found);
    waiter->granted.set(false);
}

void RouteSlots::grantWaiting()
{
    while (m_inFlight < m_limit && !m_waiting.empty()) {
        const std::shared_ptr<Waiter> next = m_waiting.back();
        m_waiting.pop_back();
        if (next->owned && !next->owner) {
            // Its owner went and the notice has not come yet.
            next->granted.set(false);
            continue;
        }
        next->watch.disconnect();
        ++m_inFlight;
        next->slot.emplace(*this);
        next->granted.set(true);
    }
}
