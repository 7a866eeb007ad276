/*
 * Shows the known devices and the connection state, and passes the connected device's name on to
 * the project. The update methods are driven from outside and only change the widgets and the
 * stored names; the connected name, or NONE, goes out through the project's rootDevNameUpdate
 * signal. The dialog also works without a project.
 */
#include "connectdialog.h"

#include <project/iproject.h>

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

ConnectDialog::ConnectDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project)
{
    setWindowTitle(tr("Connect Device"));
    auto *layout = new QVBoxLayout(this);
    m_deviceList = new QListWidget(this);
    m_deviceLabel = new QLabel(QStringLiteral("NONE"), this);
    m_stateLabel = new QLabel(tr("Disconnected"), this);
    layout->addWidget(m_deviceList);
    layout->addWidget(m_deviceLabel);
    layout->addWidget(m_stateLabel);
    // Comes last, when the list and both labels already exist for the update methods to write to.
    if (m_project)
        m_project->ensureHal();
}

void ConnectDialog::updateDeviceList(const QStringList &devices)
{
    m_devices = devices;
    // A new list drops the remembered name, though the labels keep their text.
    m_deviceName.clear();
    m_deviceList->clear();
    m_deviceList->addItems(devices);
}

void ConnectDialog::updateDeviceConnState(const QString &devName, bool isConnected)
{
    m_stateLabel->setText(isConnected ? tr("Connected") : tr("Disconnected"));
    if (isConnected) {
        m_deviceName = devName;
        m_deviceLabel->setText(devName);
        if (m_project)
            emit m_project->rootDevNameUpdate(devName);
    } else {
        m_deviceLabel->setText(QStringLiteral("NONE"));
        if (m_project)
            emit m_project->rootDevNameUpdate(QStringLiteral("NONE"));
    }
}

void ConnectDialog::setDisconnectedStyle(bool closed)
{
    m_deviceLabel->setStyleSheet(closed ? QStringLiteral("color:red;") : QStringLiteral("color:black;"));
}

QString ConnectDialog::stateText() const
{
    return m_stateLabel->text();
}
