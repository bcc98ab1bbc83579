#pragma once

#include <QString>
#include <QTemporaryDir>

// Points the app's preferences (a real QSettings file in the native format) at a fresh temporary
// folder for the lifetime of the object.
class TempPrefs {
public:
    TempPrefs();
    ~TempPrefs();

    // The file QSettings writes ("<dir>/Orvane/Orvane Zavudo.conf" on Linux).
    QString filePath() const;
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
