/*
 * Decides whether a file lies in a folder that an installation owns, which is what a save asks
 * before it writes. Paths are compared as text, so both sides have their links resolved first. The
 * check tries the known share folders, then climbs from the file's folder towards the root looking
 * for an installation's layout.
 */
#include "installedshare.h"

#include "projectpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace InstalledShare {

namespace {

const char ShareName[] = "corvane";

// Whether folder (links resolved) is <prefix>/share/corvane of an install:
// the program lies in <prefix>/bin.
bool isInstallationShare(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.fileName() != QLatin1String(ShareName) || QFileInfo(info.path()).fileName() != QLatin1String("share"))
        return false;
    const QFileInfo program(QDir(folder).filePath(QStringLiteral("../../bin/corvane")));
    return program.isFile() && program.isExecutable();
}

} // namespace

QString folder(const QString &programFolder)
{
    // An empty QDir means the working directory, so without this check the result would depend on
    // where the program was started.
    if (programFolder.isEmpty())
        return QString();
    return QFileInfo(QDir(programFolder).filePath(QStringLiteral("../share/corvane"))).canonicalFilePath();
}

QString folder()
{
    return folder(QCoreApplication::applicationDirPath());
}

QStringList knownFolders()
{
    QStringList folders;
    const auto add = [&folders](const QString &candidate) {
        // The canonical path is empty for a folder that does not exist, and equal for two links to
        // one folder, so missing and duplicate entries both drop out here.
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        if (!canonical.isEmpty() && !folders.contains(canonical))
            folders.append(canonical);
    };
    add(folder());
    const QStringList dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &data : dataFolders)
        add(QDir(data).filePath(QLatin1String(ShareName)));
    return folders;
}

bool holds(const QString &file, const QString &shareFolder)
{
    if (file.isEmpty() || shareFolder.isEmpty())
        return false;
    const QString canonical = ProjectPaths::canonicalFile(file);
    // The added slash keeps siblings out: /usr/share/corvane-old/a.pelm does not match
    // /usr/share/corvane. shareFolder must come with links resolved and no trailing slash.
    return canonical.startsWith(shareFolder + QLatin1Char('/'));
}

bool holds(const QString &file)
{
    if (file.isEmpty())
        return false;
    for (const QString &share : knownFolders()) {
        if (holds(file, share))
            return true;
    }
    // Any other installation, found by its layout: an install into /opt or
    // /usr/local is no less replaced by its next install.
    for (QString at = QFileInfo(ProjectPaths::canonicalFile(file)).path(); !at.isEmpty() && at != QLatin1String("/");
         at = QFileInfo(at).path()) {
        // For /opt/x/share/corvane/demo/a.pelm the demo folder fails on its name, then
        // /opt/x/share/corvane matches if /opt/x/bin/corvane is an executable file.
        if (isInstallationShare(at))
            return true;
    }
    return false;
}

} // namespace InstalledShare
