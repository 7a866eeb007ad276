/*
 * Turns a list of texts into one warning and hands it to a replaceable callback, by default a
 * modal message box. Both tell functions go through the same stored teller, so a replacement
 * receives their title and text until another is set. An empty list never reaches the teller.
 */
#include "projectnotice.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// A damaged file may leave out thousands of entries; a box lists a few.
constexpr int MaxListed = 20;

void showBox(const QString &title, const QString &text)
{
    QMessageBox::warning(QApplication::activeWindow(), title, text);
}

ProjectNotice::Teller &teller()
{
    // Built on first use, so the order in which files initialise their statics does not matter.
    static ProjectNotice::Teller current = showBox;
    return current;
}

QString listed(const QStringList &lines)
{
    QStringList shown = lines.mid(0, MaxListed);
    // With 21 lines the box shows 20 and then "and 1 more"; with exactly 20 nothing is added.
    if (lines.size() > MaxListed)
        shown.append(QCoreApplication::translate("ProjectNotice", "and %1 more").arg(lines.size() - MaxListed));
    return shown.join(QLatin1Char('\n'));
}

} // namespace

ProjectNotice::Teller ProjectNotice::setTeller(Teller replacement)
{
    // Copied before the assignment overwrites it, so that the caller can put it back later.
    Teller previous = teller();
    // Calling an empty std::function throws, so the stored teller is kept callable.
    teller() = replacement ? std::move(replacement) : Teller(showBox);
    return previous;
}

void ProjectNotice::tellLeftOutEntries(const QStringList &entries)
{
    if (entries.isEmpty())
        return;
    teller()(QCoreApplication::translate("ProjectNotice", "Open Project"),
             QCoreApplication::translate("ProjectNotice",
                                         "The project file holds numbers out of range. These "
                                         "entries were left out; the rest of the project was "
                                         "loaded:\n\n%1")
                 .arg(listed(entries)));
}

void ProjectNotice::tellKeptItems(const QStringList &items)
{
    if (items.isEmpty())
        return;
    teller()(QCoreApplication::translate("ProjectNotice", "Save Project"),
             QCoreApplication::translate("ProjectNotice",
                                         "The database of these items did not load when the "
                                         "project was opened. They keep the settings the project "
                                         "file held, and changes made to them were not saved; "
                                         "open the project again with the database to edit "
                                         "them:\n\n%1")
                 .arg(listed(items)));
}
