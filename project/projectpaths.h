#pragma once

#include <QString>

// Where the files a project names (databases, the CDD file, firmware images)
// are, and how the project file keeps them. A file in the project's folder
// or below it is kept relative to the project file, so that the folder can
// be moved, copied or reached through a link together with its files; any
// other file is kept as it was chosen. Relative paths are always taken from
// the folder of the project's own file with links resolved, never from the
// folder of a link that leads to it.
namespace ProjectPaths {

// The project file with links, "." and ".." resolved; for a file that does
// not exist yet, its folder resolved and its name added. Empty stays empty.
QString canonicalFile(const QString &path);

// The file a stored path names for a project file. Absolute paths, empty
// texts, and every path of a project without file, stay as written.
QString resolve(const QString &stored, const QString &projectFile);

// How the project file keeps a file: relative to the project file when the
// file lies in the project's folder or below it, otherwise as given. A
// relative path is taken to be relative to the project already.
QString storedForm(const QString &file, const QString &projectFile);

// A stored path made good for the project saved as newProjectFile: a file in
// or below the new project's folder becomes relative to it, another relative
// path is rewritten to reach the same file from the new folder, and other
// absolute paths stay.
QString rebase(const QString &stored, const QString &oldProjectFile, const QString &newProjectFile);

} // namespace ProjectPaths
