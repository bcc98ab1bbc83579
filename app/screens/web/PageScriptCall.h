#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <QCoroTask>

// Runs a script in the page and waits for its result, the value of its last expression decoded
// from JSON (an invalid QVariant when it failed, threw or had none, or when the page is gone
// first). The caller is resumed on a later turn of the event loop, never inside the page's own
// code: a result the engine hands over while the page is being destroyed finds its caller's screen
// already gone, which the caller checks as after any wait.
QCoro::Task<QVariant> runPageScript(QPointer<QWebEnginePage> page, QString script,
                                    quint32 world = QWebEngineScript::MainWorld);
