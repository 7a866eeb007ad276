/*
 * Runs a save dialog whose default suffix follows the selected name filter. filterEnding()
 * supplies that suffix for the first filter and again whenever the user picks another.
 */
#include "logfiledialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace LogFileDialog {

QString filterEnding(const QString &nameFilter)
{
    // Matches a single pattern at the end of the text: "(*.asc)" gives asc, while "(*.asc *.blf)"
    // and "(*.*)" give nothing.
    static const QRegularExpression single(QStringLiteral("\\(\\*\\.(\\w+)\\)\\s*$"));
    const QRegularExpressionMatch match = single.match(nameFilter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter)
{
    const QFileInfo proposal(proposed);
    QFileDialog dialog(parent, caption, proposal.absolutePath(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QString ending = filterEnding(dialog.selectedNameFilter());
    dialog.setDefaultSuffix(ending);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &nameFilter) {
                         dialog.setDefaultSuffix(filterEnding(nameFilter));
                     });
    QString name = proposal.fileName();
    // With the ending blf, "log_1" is proposed as "log_1.blf", while "log_1.asc" stays as it is.
    if (proposal.suffix().isEmpty() && !ending.isEmpty())
        name += QLatin1Char('.') + ending;
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace LogFileDialog
