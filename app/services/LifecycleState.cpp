/*
 * Each setter reads paused() before changing its flag, and update() reports only a transition.
 */
#include "LifecycleState.h"

std::optional<LifecycleState::Change> LifecycleState::setMinimised(bool minimised)
{
    const bool wasPaused = paused();
    m_minimised = minimised;
    return update(wasPaused);
}

std::optional<LifecycleState::Change> LifecycleState::setSessionLocked(bool locked)
{
    const bool wasPaused = paused();
    m_sessionLocked = locked;
    return update(wasPaused);
}

// Minimise, then lock: Paused once. Unlock while still minimised: nothing.
std::optional<LifecycleState::Change> LifecycleState::update(bool wasPaused) const
{
    if (!wasPaused && paused())
        return Change::Paused;
    if (wasPaused && !paused())
        return Change::Resumed;
    return std::nullopt;
}
