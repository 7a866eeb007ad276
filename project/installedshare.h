#pragma once

#include <QString>

// The folder an installation keeps its shared files in: share/corvane beside
// the program's bin folder (<prefix>/bin/corvane, <prefix>/share/corvane).
// What lies there belongs to the package, the demo project among it: an
// upgrade replaces it and a purge deletes it, so a save never goes there.
namespace InstalledShare {

// The share folder of an installation whose programs are in programFolder,
// links resolved; empty when there is none (a build run where it was built).
QString folder(const QString &programFolder);
// The share folder of this program's installation.
QString folder();

// Whether the file (links resolved; one not written yet by its folder) lies
// in the share folder or below it. Nothing lies in an empty share folder.
bool holds(const QString &file, const QString &shareFolder);
bool holds(const QString &file);

} // namespace InstalledShare
