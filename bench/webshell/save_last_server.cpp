// Saves an appliance as the last one used, in the preferences the program reads at its start (under
// XDG_CONFIG_HOME), so that its splash opens the web shell on it.
//
//   webshell_save_last_server HOST:PORT
#include "services/PrefsService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // As the program names itself, so the preferences land where it reads them.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane Zavudo"));
    const QStringList arguments = application.arguments();
    const std::optional<OrvaneServer> server = arguments.size() == 2 ? OrvaneServer::parse(arguments[1]) : std::nullopt;
    if (!server) {
        std::fprintf(stderr, "usage: webshell_save_last_server HOST:PORT\n");
        return 2;
    }
    PrefsService::saveLastServer(*server);
    QString error;
    if (!PrefsService::flush(&error)) {
        std::fprintf(stderr, "webshell_save_last_server: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
