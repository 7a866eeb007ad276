/*
 * Keeps one idle flag for the diagnostic run, flipped by each accepted click, and maps service ids
 * to the object names and captions of their launch buttons. Id 0 stands for the group launch;
 * other ids must be in one table, and both lookups return a null string for the rest.
 */
#include "diagnosticrunstate.h"

#include <QCoreApplication>

namespace {

const int launchServiceIds[] = {0x10, 0x11, 0x14, 0x19, 0x22, 0x23, 0x24, 0x27, 0x28, 0x2A,
                                0x2C, 0x2E, 0x2F, 0x31, 0x34, 0x35, 0x36, 0x37, 0x3D, 0x3E,
                                0x83, 0x84, 0x85, 0x86, 0x87, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

bool hasLaunchButton(int serviceId)
{
    for (int id : launchServiceIds) {
        if (id == serviceId)
            return true;
    }
    return false;
}

} // namespace

DiagnosticRunState::Click DiagnosticRunState::click(bool isPushButton, const QString &buttonText,
                                                    int transport, bool deviceConnected)
{
    if (m_idle && transport == IsoTp && !deviceConnected)
        return Click::Refused;
    if (!isPushButton)
        return Click::Ignored;
    // The null test lets a first click store its text even if it reads "Stop"; later a "Stop"
    // click leaves the stored label alone.
    if (m_launchLabel.isNull() || buttonText != stopText())
        m_launchLabel = buttonText;
    m_idle = !m_idle;
    return m_idle ? Click::Stop : Click::Launch;
}

QString DiagnosticRunState::launchButtonName(int serviceId)
{
    if (serviceId == 0)
        return QStringLiteral("pbLaunchGroupServices");
    if (!hasLaunchButton(serviceId))
        return QString();
    // Only the digits are upper-cased, so 0x2A gives "pbLaunchService0x2A" with a small x.
    return QStringLiteral("pbLaunchService0x%1")
        .arg(QString::number(serviceId, 16).toUpper(), 2, QLatin1Char('0'));
}

QString DiagnosticRunState::launchButtonText(int serviceId)
{
    if (serviceId == 0)
        return QStringLiteral("Launch Group");
    if (!hasLaunchButton(serviceId))
        return QString();
    return QCoreApplication::translate("DiagnosticWindow", "Launch");
}
