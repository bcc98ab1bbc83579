/*
 * Points user-scope native QSettings at the temporary folder and reopens PrefsService; teardown
 * flushes writes into that folder, then reopens.
 */
#include "TempPrefs.h"

#include "services/PrefsService.h"

#include <QSettings>

TempPrefs::TempPrefs()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    PrefsService::reopen();
}

TempPrefs::~TempPrefs()
{
    PrefsService::flush();
    PrefsService::reopen();
}

QString TempPrefs::filePath() const
{
    return m_dir.filePath(QStringLiteral("Orvane/Orvane Zavudo.conf"));
}
