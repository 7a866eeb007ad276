/*
 * Converts between the path texts a project stores and the files they name. resolve turns a stored
 * text into a full path, storedForm goes the other way, and rebase chains both to carry a path
 * from one project file to another.
 */
#include "projectpaths.h"

#include <QDir>
#include <QFileInfo>

namespace ProjectPaths {

namespace {

QString folderOf(const QString &projectFile)
{
    return QFileInfo(projectFile).absolutePath();
}

bool liesIn(const QString &file, const QString &folder)
{
    // The closing slash keeps "/a/proj" from claiming "/a/project/x"; the root folder already ends
    // in one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return file.startsWith(prefix);
}

} // namespace

QString canonicalFile(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    // Empty for a file that does not exist, or a link leading nowhere.
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    // The folder is missing too, so the path is only tidied as text.
    if (folder.isEmpty())
        return QDir::cleanPath(file.absoluteFilePath());
    return QDir(folder).filePath(file.fileName());
}

QString resolve(const QString &stored, const QString &projectFile)
{
    if (stored.isEmpty() || QDir::isAbsolutePath(stored) || projectFile.isEmpty())
        return stored;
    // Links in projectFile are not followed here; its folder is used as passed.
    return QDir::cleanPath(QDir(folderOf(projectFile)).filePath(stored));
}

QString storedForm(const QString &file, const QString &projectFile)
{
    if (file.isEmpty() || projectFile.isEmpty() || QDir::isRelativePath(file))
        return file;
    const QString folder = folderOf(canonicalFile(projectFile));
    // As given first: a link inside the project's folder moves with it. Then
    // with links resolved: a file chosen through a link to the folder.
    const QString given = QDir::cleanPath(file);
    if (liesIn(given, folder))
        return QDir(folder).relativeFilePath(given);
    const QString canonical = QFileInfo(file).canonicalFilePath();
    // A missing file has no canonical path and stays as given.
    if (!canonical.isEmpty() && liesIn(canonical, folder))
        return QDir(folder).relativeFilePath(canonical);
    return file;
}

QString rebase(const QString &stored, const QString &oldProjectFile, const QString &newProjectFile)
{
    if (stored.isEmpty() || newProjectFile.isEmpty())
        return stored;
    const bool relative = QDir::isRelativePath(stored);
    // A new project's relative path has no folder to be relative to yet.
    if (relative && oldProjectFile.isEmpty())
        return stored;
    const QString file = resolve(stored, oldProjectFile);
    const QString kept = storedForm(file, newProjectFile);
    // A changed text means the file lies within the new folder; an absolute path is finished
    // either way.
    if (kept != file || !relative)
        return kept;
    // From /p/one to /p/two/sub, "../db/a" names /p/db/a and becomes "../../db/a".
    return QDir(folderOf(canonicalFile(newProjectFile))).relativeFilePath(file);
}

} // namespace ProjectPaths
