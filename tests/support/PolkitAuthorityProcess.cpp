/*
 * Passes the script path, the bus address and one --answer option per answer, in order, to
 * JsonLinesProcess.
 */
#include "PolkitAuthorityProcess.h"

bool PolkitAuthorityProcess::start(const QString &busAddress, const QStringList &answers, QString *error)
{
    QStringList arguments{QStringLiteral(ORVANE_POLKIT_AUTHORITY_PATH), QStringLiteral("--address"), busAddress};
    for (const QString &answer : answers)
        arguments << QStringLiteral("--answer") << answer;
    return m_script.start(arguments, error);
}
