/*
 * Keeps the process-wide route in one static slot and numbers each fill of it. install stores the
 * function and returns a Handle carrying the new fill number. release and the Handle's destructor
 * clear the slot only while its fill still equals the handle's, so a newer install survives an
 * older handle.
 */
#include "PageFetchRoute.h"

#include <utility>

namespace {
struct Slot {
    PageFetchRoute::Function function;
    quint64 fill = 0; // which install() put `function` there; 0 when empty
    quint64 lastFill = 0; // fills are numbered from 1 and never reused
};

Slot &slot()
{
    static Slot instance;
    return instance;
}
} // namespace

PageFetchRoute::Handle PageFetchRoute::install(Function function)
{
    Slot &s = slot();
    if (!function) {
        s.function = {};
        s.fill = 0;
        return Handle();
    }
    s.function = std::move(function);
    s.fill = ++s.lastFill;
    return Handle(s.fill);
}

PageFetchRoute::Function PageFetchRoute::current()
{
    return slot().function;
}

bool PageFetchRoute::isSet()
{
    return bool(slot().function);
}

PageFetchRoute::Handle::Handle(Handle &&other) noexcept
    : m_fill(std::exchange(other.m_fill, 0))
{
}

PageFetchRoute::Handle &PageFetchRoute::Handle::operator=(Handle &&other) noexcept
{
    if (this != &other) {
        release();
        m_fill = std::exchange(other.m_fill, 0);
    }
    return *this;
}

PageFetchRoute::Handle::~Handle()
{
    release();
}

bool PageFetchRoute::Handle::holdsSlot() const
{
    // Fills start at 1, so the m_fill != 0 test keeps an empty handle from matching an empty slot,
    // whose fill is 0.
    return m_fill != 0 && slot().fill == m_fill;
}

bool PageFetchRoute::Handle::release()
{
    const bool held = holdsSlot();
    if (held) {
        slot().function = {};
        slot().fill = 0;
    }
    m_fill = 0;
    return held;
}
