/*
 * Sets up the process-wide state each benchmark run needs: prepare() before the QApplication
 * exists (shared graphics contexts, XDG directories under home), then nameApplication() once it
 * does.
 */
#include "fresh_home.h"

#include <QApplication>
#include <QDir>

namespace freshhome {

void prepare(const QString &home)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(home).filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral("config")).toUtf8());
}

void nameApplication()
{
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Zavudo"));
}

} // namespace freshhome
