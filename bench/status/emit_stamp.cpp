/*
 * Records when one chosen object last began emitting a signal, as a value of
 * proccpu::threadSeconds(). watch() installs Qt's signal spy hooks. Only the signal-begin hook
 * does work: it ignores other senders and stores the time in g_lastBegin, which lastBegin()
 * returns.
 */
#include "emit_stamp.h"

#include "process_cpu.h"

#include <QtGlobal>

class QObject;

// QtCore's private declaration (qobject_p.h), unchanged through Qt 6.
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject *caller, int signalOrMethodIndex, void **argv);
    using EndCallback = void (*)(QObject *caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
Q_DECL_IMPORT void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

namespace emitstamp {

namespace {

const QObject *g_sender = nullptr;
// -1 means no emission from the watched sender since the last watch().
double g_lastBegin = -1;

void signalBegins(QObject *caller, int, void **)
{
    if (caller == g_sender)
        g_lastBegin = proccpu::threadSeconds();
}

void nothing(QObject *, int, void **)
{
}
void nothingEnds(QObject *, int)
{
}

QSignalSpyCallbackSet g_callbacks{signalBegins, nothing, nothingEnds, nothingEnds};

} // namespace

void watch(const QObject *sender)
{
    g_sender = sender;
    g_lastBegin = -1;
    // A null sender unregisters the hooks entirely.
    qt_register_signal_spy_callbacks(sender ? &g_callbacks : nullptr);
}

double lastBegin()
{
    return g_lastBegin;
}

} // namespace emitstamp
