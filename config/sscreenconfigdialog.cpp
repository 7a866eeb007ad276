#include "sscreenconfigdialog.h"

#include <project/iproject.h>

#include <QLabel>
#include <QVBoxLayout>

SScreenConfigDialog::SScreenConfigDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project)
{
    setWindowTitle(tr("On-board Screen Applications"));
    setModal(false);
    resize(560, 380);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Messages, signals, widgets and monitor items of the device's screen."), this));
    layout->addStretch();
}

void SScreenConfigDialog::refreshFromDevice(int flags)
{
    m_lastFlags = flags;
    show();
    raise();
    activateWindow();
}
