#include "LaterResult.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace later::detail {

void resumeLater(std::weak_ptr<Waiter> waiter)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiter] {
            // Held for the length of the resume, which may destroy the frame the waiter lives in.
            if (const std::shared_ptr<Waiter> alive = waiter.lock())
                alive->handle.resume();
        },
        Qt::QueuedConnection);
}

} // namespace later::detail
