/*
 * Builds a small non-modal dialog with one label and, on request, shows it and brings it to the
 * front, even when it is already open.
 */
#include "deviceconfig.h"

#include <project/iproject.h>

#include <QLabel>
#include <QVBoxLayout>

DeviceConfig::DeviceConfig(IProject *project, QWidget *parent) : QDialog(parent), m_project(project)
{
    setWindowTitle(tr("Device Settings"));
    setModal(false);
    resize(480, 320);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The settings of the connected device."), this));
    layout->addStretch();
}

void DeviceConfig::refreshForDevice()
{
    show();
    raise();
    activateWindow();
}
