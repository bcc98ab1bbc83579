#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

// The in-page half of the one guarded path every script of the client takes into the hosted page
// (the other half, in the web shell, checks the page's address before it sends the script): the
// script's body runs only if the document it finds is on the appliance's origin when it starts, and
// the script's value tells the client whether it ran. The view can commit another document between
// the client's check and the script's start (the same host on another port), and a document at the
// appliance's address can have an origin of its own (a sandboxed page has an opaque one).
namespace bridge {

// What a guarded script did.
struct GuardedRun {
    // The body ran, in a document on the appliance's origin.
    bool ran = false;
    // The body's value as the engine hands it over (a Uint8Array as bytes); invalid when it threw
    // or had none.
    QVariant value;
};

// The script that evaluates expression (one JavaScript expression, with no ';' after it) in a
// document whose location.origin is the appliance's, and evaluates to [true, value] there, [true]
// when the expression threw, and [false] anywhere else. An appliance without an origin gives a
// script that runs nowhere.
QString guardedScript(const QUrl &appliance, const QString &expression);

// The outcome of a guarded script from the value the engine gave for it: not run unless it is the
// list the script makes on the appliance's origin (an invalid value: the script did not start).
GuardedRun guardedResult(const QVariant &scriptValue);

} // namespace bridge
