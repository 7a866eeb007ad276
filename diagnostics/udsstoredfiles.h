#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class ProjectStoreNode;

// The files the diagnostic window names in its section of the project: the
// CDD file and the firmware image of each download function block. They are
// kept as the project keeps every file it names (ProjectPaths), and are
// found here in the store itself, so that a project saved under another name
// rewrites them, and a project that opens tells which are missing, also
// when the window has not been opened.
namespace UdsStoredFiles {

struct File
{
    // What the file is for, as the user is told: "CDD file", or
    // "Firmware image of <service name>".
    QString description;
    QString storedPath;
    bool isKeyLibrary = false;
};

// The files named below the window's node, the CDD file first, then the
// download blocks' images in store order; none for a null node.
QList<File> listed(ProjectStoreNode *windowNode);

// Rewrites each of them, and the key library path of each security access
// block, for the project saved as newProjectFile (ProjectPaths::rebase); a
// value that stays the same is not touched. A key library path that the
// block's saved form cannot hold from the new place is removed rather than
// left to name another file there; the lines returned tell the user which.
QStringList rebase(ProjectStoreNode *windowNode, const QString &oldProjectFile, const QString &newProjectFile);

} // namespace UdsStoredFiles
