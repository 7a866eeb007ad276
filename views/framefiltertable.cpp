/*
 * Gives a frame filter table its fixed look and its check box header, which is built as the
 * table's child and handed back to the caller.
 */
#include "framefiltertable.h"

#include "checkboxheaderview.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>

CCheckBoxHeaderView *setUpFrameFilterTable(QTableWidget *table)
{
    table->setShowGrid(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->setColumnCount(3);
    // The new header goes in before the stretch and the widths are set, because both are kept by
    // the header and would be lost with the old one.
    auto *header = new CCheckBoxHeaderView(Qt::Horizontal, table);
    table->setHorizontalHeader(header);
    header->setStretchLastSection(true);
    table->setColumnWidth(0, 30);
    table->setColumnWidth(1, 50);
    table->setColumnWidth(2, 50);
    table->setHorizontalHeaderLabels({QString(),
                                      QCoreApplication::translate("FrameFilterTable", "ID"),
                                      QCoreApplication::translate("FrameFilterTable", "Count")});
    return header;
}
