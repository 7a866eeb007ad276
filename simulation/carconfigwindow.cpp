#include "carconfigwindow.h"

#include <project/iproject.h>

#include <QLabel>

CarConfigWindow::CarConfigWindow(IProject *project, QWidget *parent) : QMainWindow(parent), m_project(project)
{
    setWindowTitle(tr("Car Config Window"));
    resize(640, 420);
    auto *note = new QLabel(tr("The vehicle's buses and control units."), this);
    note->setAlignment(Qt::AlignCenter);
    setCentralWidget(note);
}
