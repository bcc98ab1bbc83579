#pragma once

#include <QStringList>

class QApplication;
class OrvaneZavudoApp;

// The app's entry point: prepares the long-lived services (each step's failure is swallowed, so
// the app always reaches its first screen) and builds the app object. The arguments the program
// passes on are not used.
OrvaneZavudoApp *appMain(QApplication &application, const QStringList &arguments);
