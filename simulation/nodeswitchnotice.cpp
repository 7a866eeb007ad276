/*
 * Adds a hidden warning label to a dialog and shows or hides it on request.
 */
#include "nodeswitchnotice.h"

#include <QDialog>
#include <QGridLayout>

NodeSwitchNotice::NodeSwitchNotice(QDialog *window)
    : QLabel(tr("The node is disabled: nothing of it goes on the bus until it is enabled in its box."),
             window)
{
    setObjectName(QStringLiteral("nodeSwitchNotice"));
    setWordWrap(true);
    // rowCount() is one past the last row, so the label spans a new bottom row.
    if (auto *grid = qobject_cast<QGridLayout *>(window->layout()))
        grid->addWidget(this, grid->rowCount(), 0, 1, grid->columnCount());
    hide();
}

void NodeSwitchNotice::showSwitchedOff(bool off)
{
    setVisible(off);
}
