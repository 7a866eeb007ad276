/*
 * Runs a modal save dialog whose default suffix follows the selected name filter, and returns the
 * chosen path or an empty string.
 */
#include "savefiledialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace SaveFileDialog {

QString filterEnding(const QString &nameFilter)
{
    // Anchored at the end and limited to one pattern: "(*.blf *.asc)" does not match and gives an
    // empty ending.
    static const QRegularExpression single(QStringLiteral("\\(\\*\\.(\\w+)\\)\\s*$"));
    const QRegularExpressionMatch match = single.match(nameFilter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter)
{
    const QFileInfo proposal(proposed);
    // A folder (or nothing) proposes where, not what.
    const bool folderOnly = proposed.isEmpty() || proposal.isDir();
    QFileDialog dialog(parent, caption, folderOnly ? proposed : proposal.absolutePath(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QString ending = filterEnding(dialog.selectedNameFilter());
    dialog.setDefaultSuffix(ending);
    // Without this the suffix would stay that of the filter selected at the start.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &nameFilter) {
                         dialog.setDefaultSuffix(filterEnding(nameFilter));
                     });
    if (!folderOnly) {
        QString name = proposal.fileName();
        // With "blf", "trace" becomes "trace.blf"; "run.1" stays, since "1" counts as its suffix.
        if (proposal.suffix().isEmpty() && !ending.isEmpty())
            name += QLatin1Char('.') + ending;
        dialog.selectFile(name);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace SaveFileDialog
