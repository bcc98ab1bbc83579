/*
 * Reads a built-in resource as UTF-8 text, logging and throwing std::logic_error when it cannot be
 * opened.
 */
#include "ResourceText.h"

#include "Log.h"

#include <QFile>

#include <stdexcept>

QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString failure = QStringLiteral("The built-in resource %1 is missing.").arg(path);
        applog::line(failure);
        throw std::logic_error(failure.toStdString());
    }
    return QString::fromUtf8(file.readAll());
}
