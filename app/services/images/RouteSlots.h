#pragma once

#include "services/LaterResult.h"
#include "services/ScopedConnection.h"

#include <QPointer>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QObject;

// Places for requests that cannot be cancelled once asked (the page's): at most limit() at a time;
// the rest wait, the newest first (what was asked for last is what the user looks at now). A waiter
// whose owner is destroyed leaves the queue at once and is never given a place. UI thread only.
class RouteSlots {
public:
    // One place held, taken over right after acquire() returns; it is given back when the Slot is
    // destroyed. (Not acquire()'s result: GCC 12 loses the destructor of a co_await's class result.)
    class Slot {
    public:
        explicit Slot(RouteSlots &places);
        Slot(Slot &&other) noexcept;
        Slot &operator=(Slot &&other) noexcept;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        ~Slot();

    private:
        friend class RouteSlots;
        RouteSlots *m_slots = nullptr;
    };

    explicit RouteSlots(int limit);
    RouteSlots(const RouteSlots &) = delete;
    RouteSlots &operator=(const RouteSlots &) = delete;

    // Waits for a place for `owner`'s request (owner may be null: it never goes). Throws OvOwnerGone,
    // on a later turn of the event loop, when the owner is destroyed while it waits. The caller holds
    // the place at once, with nothing in between:
    //     co_await places.acquire(owner);
    //     const RouteSlots::Slot slot(places);
    QCoro::Task<> acquire(QObject *owner);

    int limit() const { return m_limit; }
    int inFlight() const { return m_inFlight; }
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Waiter {
        QPointer<QObject> owner;
        bool owned = false; // asked with an owner
        later::Result<bool> granted; // false: the owner went
        std::optional<Slot> slot; // the place given, until the waiter resumes and takes it
        ScopedConnection watch;
    };

    void release();
    void drop(const std::weak_ptr<Waiter> &gone);
    void grantWaiting();

    int m_limit;
    int m_inFlight = 0;
    std::vector<std::shared_ptr<Waiter>> m_waiting; // the newest last
};
