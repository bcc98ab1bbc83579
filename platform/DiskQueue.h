#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

// One thread for the files the app writes while it records: its jobs run one after another, in the
// order they were given, so a take's writes, its end and its removal never overtake each other, and the
// GUI thread never waits on the disk.
namespace platform::diskqueue {

// The queue's thread pool (one thread). It belongs to the application object, so the work left when the
// program ends (a take's removal) is still done.
QThreadPool *pool();

template <typename Function> auto run(Function &&function)
{
    return QtConcurrent::run(pool(), std::forward<Function>(function));
}

} // namespace platform::diskqueue
