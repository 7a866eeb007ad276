/*
 * These helpers give the generator dialogs the same window setup, table headers and column sizing.
 * They keep no state and work on the widgets handed in. The order of calls matters:
 * initResources() before the form is built, installHeader() before the table gets its model,
 * setupSections() after it.
 */
#include "generatordialogs.h"

#include "generatortablestyle.h"

#include <views/hierarchicalheaderview.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolBar>

#include <limits>

// The tool bar icons live in the program's static library, whose resources
// the linker keeps only when something refers to them.
static void initGeneratorIcons()
{
    // Q_INIT_RESOURCE must not be used inside a namespace, so this function stands at global scope
    // and initResources() only forwards to it.
    Q_INIT_RESOURCE(generatoricons);
}

namespace GeneratorDialogs {

void initResources()
{
    initGeneratorIcons();
}

void setupWindow(QDialog *dialog, QToolBar *toolBar, QWidget *buttonRow, QSplitter *splitter)
{
    // Replaces all earlier window flags; Qt hides a visible window on this call, so it belongs
    // before the dialog is shown.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint
                           | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int iconSize = dialog->style()->pixelMetric(QStyle::PM_SmallIconSize);
    toolBar->setIconSize(QSize(iconSize, iconSize));
    buttonRow->hide();
    dialog->setStyleSheet(QString::fromLatin1(GeneratorTableStyleSheet));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
}

HierarchicalHeaderView *installHeader(QTableView *table)
{
    auto *header = new HierarchicalHeaderView(Qt::Horizontal, table);
    header->setHighlightSections(true);
    // A header view created by hand is not clickable by default, unlike the one QTableView makes
    // for itself.
    header->setSectionsClickable(true);
    table->setHorizontalHeader(header);
    return header;
}

void setupSections(QTableView *table)
{
    table->verticalHeader()->setDefaultSectionSize(24);
    table->horizontalHeader()->setStretchLastSection(true);
}

void layoutTable(QTableView *table)
{
    table->hide();
    QWidget *viewport = table->viewport();
    const QRect saved = viewport->geometry();
    QRect wide = saved;
    // The left edge is subtracted so that the right edge stays within int: with left at 30 the
    // width is 2147483617 and the right edge 2147483646.
    wide.setWidth(std::numeric_limits<int>::max() - saved.left());
    viewport->setGeometry(wide);
    table->resizeColumnsToContents();
    // Rows come after columns, because the height of wrapped text depends on the column's final
    // width.
    table->resizeRowsToContents();
    viewport->setGeometry(saved);
    table->show();
}

void resizeColumns(QTableView *table)
{
    table->hide();
    table->resizeColumnsToContents();
    table->show();
}

} // namespace GeneratorDialogs
