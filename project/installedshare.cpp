#include "installedshare.h"

#include "projectpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace InstalledShare {

QString folder(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return QString();
    return QFileInfo(QDir(programFolder).filePath(QStringLiteral("../share/corvane"))).canonicalFilePath();
}

QString folder()
{
    return folder(QCoreApplication::applicationDirPath());
}

bool holds(const QString &file, const QString &shareFolder)
{
    if (file.isEmpty() || shareFolder.isEmpty())
        return false;
    const QString canonical = ProjectPaths::canonicalFile(file);
    return canonical.startsWith(shareFolder + QLatin1Char('/'));
}

bool holds(const QString &file)
{
    return holds(file, folder());
}

} // namespace InstalledShare
