/*
 * Stores the device's software version in a global: once capture is armed, the first command reply
 * with the marker text gives what follows it and disarms; other replies leave it armed.
 */
#include "upgradedialog.h"

#include <project/iproject.h>
#include <utilbase/base.h>

UpgradeDialog::UpgradeDialog(IProject *project, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Firmware Upgrade"));
    // Without a project no reply arrives.
    if (project)
        connect(project, &Project::halCmdFrameResponse, this, &UpgradeDialog::onCommandReply);
}

void UpgradeDialog::resetProgress()
{
    m_captureVersion = false;
}

void UpgradeDialog::onCommandReply(const QByteArray &pdu)
{
    static const QByteArray marker("PELMO Software Version Number:");
    if (!m_captureVersion)
        return;
    const int at = pdu.indexOf(marker);
    if (at < 0)
        return;
    Utils::Base::deviceVersion =
        QString::fromLatin1(pdu.mid(at + marker.size())).trimmed().remove(QChar(0));
    m_captureVersion = false;
}
