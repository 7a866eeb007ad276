/*
 * Joins the folder name to the platform's data location and creates missing parents too, on each
 * call.
 */
#include "appfolders.h"

#include <QDir>
#include <QStandardPaths>

QString velkDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = QDir(base).filePath(QStringLiteral("VelkProject"));
    QDir().mkpath(folder);
    return folder;
}
