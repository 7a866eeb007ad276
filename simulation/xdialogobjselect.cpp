#include "xdialogobjselect.h"

#include <project/databasemanager.h>

XDialogObjSelect::XDialogObjSelect(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project)
{
    connect(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated, this,
            &XDialogObjSelect::markOutOfDate);
}

void XDialogObjSelect::markOutOfDate()
{
    m_outOfDate = true;
}

QList<XDialogObjSelect *> XDialogObjSelect::createPickers(IProject *project, QWidget *parent)
{
    return {new XDialogDbcNodeSelect(project, parent),   new XDialogDbcMsgSelect(project, parent),
            new XDialogDbcSignalSelect(project, parent), new XDialogFibexNodeSelect(project, parent),
            new XDialogFibexMsgSelect(project, parent),  new XDialogFibexSignalSelect(project, parent),
            new XDialogLdfNodeSelect(project, parent),   new XDialogLdfMsgSelect(project, parent),
            new XDialogLdfSignalSelect(project, parent), new XDialogAllSignalSelect(project, parent)};
}
