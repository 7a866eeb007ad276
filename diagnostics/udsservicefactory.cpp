/*
 * Lists the services a user can add, fills the add menu from that list and creates the job object
 * for a service id. The menu takes its entries from standardServiceNames, each action carrying its
 * text as data, while createServiceObject() works from the numeric id alone. A new service
 * therefore needs a text, an id at the same position in standardServiceIds and a case in the
 * switch.
 */
#include "udsservicefactory.h"

#include "udsdownloadfuncblock.h"
#include "udssecurityaccessfuncblock.h"
#include "udsservices.h"
#include "udswritedidsfunctionblock.h"

#include <QAction>

// Runs in parallel with standardServiceIds: an empty text here matches a 4 there. Index 10 is the
// first separator in both, and index 11 is the $22 text and 0x22. Adding or moving an entry in one
// list alone shifts every later pair. These texts are separate from the rows of UdsServiceTable
// and can differ from them, as "ECU Reset" does from "ECUReset" for 0x11.
const QStringList standardServiceNames = {
    QStringLiteral("$10 - Diagnostic Session Control"),
    QStringLiteral("$11 - ECU Reset"),
    QStringLiteral("$27 - Security Access"),
    QStringLiteral("$28 - Communication Control"),
    QStringLiteral("$3E - Tester Present"),
    QStringLiteral("$83 - Access Timing Parameter"),
    QStringLiteral("$84 - Secured Data Transmission"),
    QStringLiteral("$85 - Control DTC Setting"),
    QStringLiteral("$86 - Response On Event"),
    QStringLiteral("$87 - Link Control"),
    QString(),
    QStringLiteral("$22 - Read Data By Identifier"),
    QStringLiteral("$23 - Read Memory By Address"),
    QStringLiteral("$24 - Read Scaling Data By Identifier"),
    QStringLiteral("$2A - Read Data By Periodic Identifier"),
    QStringLiteral("$2C - Dynamically Define Data Identifier"),
    QStringLiteral("$2E - Write Data By Identifier"),
    QStringLiteral("$3D - Write Memory By Address"),
    QString(),
    QStringLiteral("$14 - Clear Diagnostic Information"),
    QStringLiteral("$19 - Read DTC Information"),
    QString(),
    QStringLiteral("$2F - Input/Output Control By Identifier"),
    QString(),
    QStringLiteral("$31 - Routine Control"),
    QString(),
    QStringLiteral("$34 - Request Download"),
    QStringLiteral("$35 - Request Upload"),
    QStringLiteral("$36 - Transfer Data"),
    QStringLiteral("$37 - Request Transfer Exit"),
    QString(),
    QStringLiteral("@FB - Write Data By Identifier Function Block"),
    QStringLiteral("@FC - Security Access Function Block"),
    QStringLiteral("@FD - Download Function Block"),
    QString(),
    QStringLiteral("@FE - Delay"),
    QString(),
    QStringLiteral("@FF - Customized Service"),
};

// 4 stands for a separator and is never used as an id.
const QVector<int> standardServiceIds = {
    0x10, 0x11, 0x27, 0x28, 0x3E, 0x83, 0x84, 0x85, 0x86, 0x87, 4,
    0x22, 0x23, 0x24, 0x2A, 0x2C, 0x2E, 0x3D, 4,
    0x14, 0x19, 4,
    0x2F, 4,
    0x31, 4,
    0x34, 0x35, 0x36, 0x37, 4,
    0xFB, 0xFC, 0xFD, 4,
    0xFE, 4,
    0xFF,
};

// Every id in standardServiceIds except the separator value 4 has a case here; 4 falls through to
// the default and gives null, so callers must check the result. The parameter is one byte wide, so
// a larger number is cut before the switch sees it: 0x110 would arrive as 0x10 and create a
// session control job.
UdsServiceObject *createServiceObject(UDSClient *client, quint8 serviceId)
{
    switch (serviceId) {
    case 0x10: return new UdsDiagSessionCtrl(client);
    case 0x11: return new UdsEcuReset(client);
    case 0x27: return new UdsSecurityAccess(client);
    case 0x28: return new UdsCommunicationCtrl(client);
    case 0x3E: return new UdsTesterPresent(client);
    case 0x83: return new UdsAccessTimingParameter(client);
    case 0x84: return new UdsSecuredDataTransmission(client);
    case 0x85: return new UdsControlDTCSetting(client);
    case 0x86: return new UdsResponseOnEvent(client);
    case 0x87: return new UdsLinkControl(client);
    case 0x22: return new UdsReadDataByIdentifier(client);
    case 0x23: return new UdsReadMemoryByAddress(client);
    case 0x24: return new UdsReadScalingDataByIdentifier(client);
    case 0x2A: return new UdsReadDataByPeriodicIdentifier(client);
    case 0x2C: return new UdsDynamicallyDefineDataIdentifier(client);
    case 0x2E: return new UdsWriteDataByIdentifier(client);
    case 0x3D: return new UdsWriteMemoryByAddress(client);
    case 0x14: return new UdsClearDiagnosticInformation(client);
    case 0x19: return new UdsReadDTCInformation(client);
    case 0x2F: return new UdsInputOutputControlByIdentifier(client);
    case 0x31: return new UdsRoutineControl(client);
    case 0x34: return new UdsRequestDownload(client);
    case 0x35: return new UdsRequestUpload(client);
    case 0x36: return new UdsTransferData(client);
    case 0x37: return new UdsReqTransferExit(client);
    case 0xFB: return new UdsWriteDIDsFunctionBlock(client);
    case 0xFC: return new UdsSecurityAccessFuncBlock(client);
    case 0xFD: return new UdsDownloadFuncBlock(client);
    case 0xFE: return new UdsDelayService(client);
    case 0xFF: return new UdsCustomizedService(client);
    default: return nullptr;
    }
}

UdsAddServiceMenu::UdsAddServiceMenu(QWidget *parent)
    : QMenu(parent)
{
    for (const QString &text : standardServiceNames) {
        // Separators are added to the menu but not to m_actions, so positions there differ from
        // those in the name list: "$22" is at index 11 in the list and at index 10 in m_actions.
        if (text.isEmpty()) {
            addSeparator();
            continue;
        }
        // The menu is the action's parent and deletes it, so the pointers in m_actions are valid
        // only as long as the menu lives.
        auto *action = new QAction(text, this);
        // The entry's meaning stays with it whatever a theme does to the text.
        action->setData(text);
        action->setEnabled(true);
        m_actions.append(action);
        addAction(action);
    }
}
