#pragma once

#include <QString>

class QWidget;

// The save dialog of every file the program writes in a format of its own
// (logs, projects, device configurations, exported lists). Readers pick the
// format, and open dialogs their files, by the ending, while Qt's own file
// dialog (what this program gets without a desktop portal) returns a name
// as typed: the proposed name carries the selected filter's ending, and a
// name typed without one gets the ending of the filter selected when it is
// saved. A name with an ending of its own keeps it.
namespace SaveFileDialog {

// The ending a name filter gives a file name: "blf" for "Corvane Log Files
// (*.blf)"; empty for a filter of several patterns or of any file ("*.*").
QString filterEnding(const QString &nameFilter);

// Asks for a file to save under (parent, caption, proposed name with or
// without folder, or only a folder, filters separated by ";;"); empty when
// cancelled.
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter);

} // namespace SaveFileDialog
