#pragma once

class QObject;

// Stamps this thread's CPU clock whenever one object starts to emit a signal, before any receiver
// runs: a slot connected after the screen's own then knows when the emission began. It uses QtCore's
// signal spy hook (the one QtTest's signal dumper uses), which is exported but not public API: the
// set of callbacks below mirrors Qt 6's private declaration.
namespace emitstamp {

// Watches sender (nullptr stops watching). Only one sender at a time.
void watch(const QObject *sender);
// Thread CPU seconds when the watched sender last began an emission; -1 before any.
double lastBegin();

} // namespace emitstamp
