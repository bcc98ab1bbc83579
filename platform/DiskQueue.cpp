/*
 * Creates one pool with a single thread, owned by the application object, on first use and returns
 * that same pool on every call.
 */
#include "DiskQueue.h"

#include <QCoreApplication>

namespace platform::diskqueue {

QThreadPool *pool()
{
    static QThreadPool *queue = [] {
        auto *threads = new QThreadPool(QCoreApplication::instance());
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return queue;
}

} // namespace platform::diskqueue
