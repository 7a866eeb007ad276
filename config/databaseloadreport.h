#pragma once

#include <project/databasemanager.h>

#include <QList>
#include <QString>
#include <QStringList>

class QMessageBox;
class QWidget;

// What the user is told after a project's databases were loaded: every file
// that did not load, with the reason, and every file that loaded with
// warnings, with the count; one line per file. The warnings themselves go to
// the log and into the details of the report box.
namespace DatabaseLoadReport {

// "CAN 1 (DBC)": the interface and kind a result belongs to.
QString interfaceText(const DatabaseLoadResult &result);
// The line for one file, empty for a clean load or a path that names none.
QString lineFor(const DatabaseLoadResult &result);
// The lines of all files that need telling, in the order given.
QStringList lines(const QList<DatabaseLoadResult> &results);
// Every warning, each prefixed with its file's name.
QStringList warningLines(const QList<DatabaseLoadResult> &results);
// One line for the status bar, empty when there is nothing to tell.
QString statusText(const QList<DatabaseLoadResult> &results);

// Logs each result and, when there is something to tell, shows a report box
// that does not block (parented to parent, deleted when closed). Returns the
// box, or null when every database loaded cleanly.
QMessageBox *show(const QList<DatabaseLoadResult> &results, QWidget *parent);

} // namespace DatabaseLoadReport
