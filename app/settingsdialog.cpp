/*
 * Lets the user edit the stored server address and port, and writes back only what differs from
 * the values first shown. The constructor keeps those values for on_buttonBox_accepted() to
 * compare with, and a change is stored before the project is told of it.
 */
#include "settingsdialog.h"

#include <settings/settingsmanager.h>

#include <device/busengine.h>
#include <project/project.h>

#include "ui_settingsdialog.h"

namespace {

const QString AddressKey = QStringLiteral("remoteServerIp");
const QString PortKey = QStringLiteral("remoteServerPort");
const QString DefaultAddress = QStringLiteral("127.0.0.1");

} // namespace

SettingsDialog::SettingsDialog(Project *project, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::SettingsDialog)
    , m_project(project)
{
    m_ui->setupUi(this);

    m_shownAddress = SettingsManager::value(AddressKey, DefaultAddress).toString();
    m_shownPort = SettingsManager::value(PortKey, 0).toInt();
    // Port 0 means the engine's own port; show the one the link would use,
    // read from the very file the link reads.
    if (m_shownPort == 0)
        m_shownPort = BusEngine::configuredServerPort();

    m_ui->leServerAddress->setText(m_shownAddress);
    m_ui->leServerPort->setText(QString::number(m_shownPort));
}

SettingsDialog::~SettingsDialog()
{
    delete m_ui;
}

void SettingsDialog::on_buttonBox_accepted()
{
    const QString address = m_ui->leServerAddress->text();
    const int port = m_ui->leServerPort->text().toInt(); // not a number: 0, the engine's own port

    // If 0 is stored and 5000 is shown for it, an untouched field gives 5000, equal to
    // m_shownPort, and the 0 stays stored; an emptied field gives 0, which differs and is written.
    const bool portChanged = port != m_shownPort;
    const bool addressChanged = address != m_shownAddress;
    if (portChanged)
        SettingsManager::setValue(PortKey, port);
    if (addressChanged)
        SettingsManager::setValue(AddressKey, address);
    // Emitted once, after both writes, so that a receiver reading the settings finds the new pair.
    if ((portChanged || addressChanged) && m_project)
        emit m_project->sigServerChanged();
    accept();
}

void SettingsDialog::on_buttonBox_rejected()
{
    reject();
}
