#pragma once

#include <QString>
#include <QStringList>

// The folders installations keep their shared files in: share/corvane beside
// the program's bin folder (<prefix>/bin/corvane, <prefix>/share/corvane).
// What lies there belongs to a package or an install, the demo project among
// it: an upgrade replaces it and a purge deletes it, so a save never goes
// there, whichever Corvane saves.
namespace InstalledShare {

// The share folder of an installation whose programs are in programFolder,
// links resolved; empty when there is none (a build run where it was built).
QString folder(const QString &programFolder);
// The share folder of this program's installation.
QString folder();
// The share folders this machine names, links resolved, existing ones only:
// this program's own and "corvane" in each data folder the system lists
// (XDG_DATA_HOME and XDG_DATA_DIRS: /usr/local/share, /usr/share, ...).
QStringList knownFolders();

// Whether the file (links resolved; one not written yet by its folder) lies
// in the share folder or below it. Nothing lies in an empty share folder.
bool holds(const QString &file, const QString &shareFolder);
// Whether the file lies in the share folder of any installation: one of
// knownFolders(), or a folder <prefix>/share/corvane with the program
// <prefix>/bin/corvane beside it (another prefix's install).
bool holds(const QString &file);

} // namespace InstalledShare
