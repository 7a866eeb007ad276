#include "logviewwindow.h"

#include <project/iproject.h>

#include <QLabel>

LogViewWindow::LogViewWindow(IProject *project, int, QWidget *parent, const QString &name)
    : QMainWindow(parent), m_project(project)
{
    setObjectName(name);
    setWindowTitle(tr("Log Viewer"));
    resize(800, 500);
    auto *note = new QLabel(tr("Open a log file to view its frames."), this);
    note->setAlignment(Qt::AlignCenter);
    setCentralWidget(note);
}
