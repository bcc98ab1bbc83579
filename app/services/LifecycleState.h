#pragma once

#include <optional>

// Whether the app is paused, from what the desktop tells about its main window and its session.
// Paused: the window is minimised or the desktop session is locked. Resumed: neither any more,
// after a pause. A window that only loses focus is inactive, which is not a pause: the lock gate
// and the web page react to pause and resume alone.
class LifecycleState {
public:
    enum class Change { Paused, Resumed };

    // Each returns the change it causes, if any.
    std::optional<Change> setMinimised(bool minimised);
    std::optional<Change> setSessionLocked(bool locked);

    bool paused() const { return m_minimised || m_sessionLocked; }

private:
    std::optional<Change> update(bool wasPaused) const;

    bool m_minimised = false;
    bool m_sessionLocked = false;
};
