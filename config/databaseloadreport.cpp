/*
 * Turns the outcome of a batch of database loads into text for three places: the log, a report box
 * and the status bar. One function words a single result, and the list functions loop over the
 * results and keep their order. The function that shows the box logs first, then builds the box
 * from those lines. Nothing is stored between calls.
 */
#include "databaseloadreport.h"

#include <device/xbusframe.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>

Q_LOGGING_CATEGORY(lcDatabases, "corvane.databases")

namespace DatabaseLoadReport {

namespace {

// Free functions have no class to supply a translation context, so it is fixed here; translations
// are looked up under this exact string.
QString tr(const char *text)
{
    return QCoreApplication::translate("DatabaseLoadReport", text);
}

QString trCount(const char *text, int count)
{
    // The count picks the plural form and replaces %n; %1 and %2 stay in the text for the caller's
    // arg().
    return QCoreApplication::translate("DatabaseLoadReport", text, nullptr, count);
}

} // namespace

QString interfaceText(const DatabaseLoadResult &result)
{
    return QStringLiteral("%1 (%2)").arg(busName(result.channel), DatabaseLoadResult::kindName(result.kind));
}

QString lineFor(const DatabaseLoadResult &result)
{
    if (result.failed()) {
        // Both values go into one arg() call, so a path that itself contains "%1" is not
        // substituted again.
        return tr("%1: %2 was not loaded: %3")
            .arg(interfaceText(result), QDir::toNativeSeparators(result.path),
                 result.error.isEmpty() ? tr("unknown error") : result.error);
    }
    if (result.loaded && !result.warnings.isEmpty()) {
        return trCount("%1: %2 was loaded with %n warning(s)", result.warnings.size())
            .arg(interfaceText(result), QDir::toNativeSeparators(result.path));
    }
    return QString();
}

QStringList lines(const QList<DatabaseLoadResult> &results)
{
    QStringList out;
    for (const DatabaseLoadResult &result : results) {
        const QString line = lineFor(result);
        if (!line.isEmpty())
            out.append(line);
    }
    return out;
}

QStringList warningLines(const QList<DatabaseLoadResult> &results)
{
    QStringList out;
    for (const DatabaseLoadResult &result : results) {
        // Warnings of a file that did not load are left out, as in statusText().
        if (!result.loaded)
            continue;
        const QString file = QFileInfo(result.path).fileName();
        for (const QString &warning : result.warnings)
            out.append(QStringLiteral("%1: %2").arg(file, warning));
    }
    return out;
}

// Failures outrank warnings: one failed file beside another with 3 warnings gives only the text
// for 1 failure.
QString statusText(const QList<DatabaseLoadResult> &results)
{
    int failed = 0;
    int warnings = 0;
    for (const DatabaseLoadResult &result : results) {
        if (result.failed())
            ++failed;
        else if (result.loaded)
            warnings += result.warnings.size();
    }
    if (failed > 0)
        return trCount("%n database(s) could not be loaded", failed);
    if (warnings > 0)
        return trCount("Databases loaded with %n warning(s)", warnings);
    return QString();
}

QMessageBox *show(const QList<DatabaseLoadResult> &results, QWidget *parent)
{
    bool failed = false;
    for (const DatabaseLoadResult &result : results) {
        if (result.failed()) {
            failed = true;
            // noquote() keeps QDebug from wrapping the text in quotes and escaping it.
            qCWarning(lcDatabases).noquote() << lineFor(result);
        } else if (result.loaded) {
            qCInfo(lcDatabases).noquote() << QStringLiteral("%1: %2 loaded")
                                                 .arg(interfaceText(result), result.path);
            for (const QString &warning : result.warnings)
                qCWarning(lcDatabases).noquote() << QStringLiteral("%1: %2").arg(result.path, warning);
        }
    }
    // Checked only after the loop, so clean loads reach the log even though no box follows.
    const QStringList text = lines(results);
    if (text.isEmpty())
        return nullptr;

    // Not modal: a project opens (also from the command line) whatever its
    // databases did, and the user reads the report beside it.
    auto *box = new QMessageBox(failed ? QMessageBox::Warning : QMessageBox::Information,
                                tr("Databases"), text.join(QLatin1Char('\n')), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("databaseLoadReport"));
    // The box deletes itself when closed, so a caller must not use a plain copy of the returned
    // pointer after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    if (failed)
        box->setInformativeText(tr("An interface whose database did not load has no database."));
    // Failure reasons are already in the main text; the details add the wording behind each
    // warning count.
    const QStringList details = warningLines(results);
    if (!details.isEmpty())
        box->setDetailedText(details.join(QLatin1Char('\n')));
    box->show();
    return box;
}

} // namespace DatabaseLoadReport
