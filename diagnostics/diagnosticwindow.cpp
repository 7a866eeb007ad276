#include "diagnosticwindow.h"

#include <project/iproject.h>
#include <project/projectstore.h>

DiagnosticWindow::DiagnosticWindow(const QString &name, ProjectStoreNode *node, IProject *project,
                                   int, QWidget *parent, int)
    : QMainWindow(parent), m_node(node), m_project(project)
{
    setObjectName(name);
    setWindowTitle(tr("Diagnostic"));
}

void DiagnosticWindow::saveUdsConfiguration()
{
    // Until this window edits a UDS configuration the node keeps what the
    // project file holds: rewriting it from nothing would lose it.
}
