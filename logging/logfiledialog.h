#pragma once

#include <QString>

class QWidget;

// The save dialog of the logging switches (a box's logging button, a trace
// window's "Log Messages to File"). The logger picks its writer by the
// file's ending, and Qt's own file dialog returns a name as typed: the
// proposed name carries the selected filter's ending, and a name typed
// without one gets the ending of the filter selected when it is saved. A
// name with an ending of its own keeps it.
namespace LogFileDialog {

// The ending a name filter gives a file name: "blf" for "Corvane Log Files
// (*.blf)"; empty for a filter of several patterns or of any file ("*.*").
QString filterEnding(const QString &nameFilter);

// Asks for a file to save under (parent, caption, proposed name with or
// without folder, filters separated by ";;"); empty when cancelled.
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter);

} // namespace LogFileDialog
