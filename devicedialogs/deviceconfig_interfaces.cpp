// The interfaces as a whole: the navigation items of the project's
// interfaces, the fill step after each query cycle and the device's
// protocol list (its reply and the last step of every Apply).
#include "deviceconfig.h"

#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include <device/hextext.h>
#include "ui_deviceconfig.h"
#include <device/xbusframe.h>
#include <device/xcmdframe.h>

#include <project/projectstore.h>

#include <algorithm>
#include <iterator>

void DeviceConfig::buildInterfaceItems()
{
    QStringList names;
    if (m_interfacesNode)
        m_interfacesNode->childNames(names);
    for (const QString &name : qAsConst(hwInterfacesList)) {
        QString flag = QStringLiteral("0");
        if (names.contains(name))
            flag = m_interfacesNode->child(name)->value;
        addInterfaceItem(name, flag);
    }
    ui->treeWidget->expandAll();
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0));
}

void DeviceConfig::fillInterfaceInfos()
{
    qCDebug(lcDevice) << "fill the interface infos";
    // Every page shows what has been read so far; a page still waiting for
    // a reply is marked as not read and is filled again when its last
    // reply comes.
    m_fillStepDone = true;
    for (int page = 0; page < ReadPageCount; ++page) {
        fillPage(page);
        const bool read = pageRead(page);
        if (!read)
            qCDebug(lcDevice).noquote() << QStringLiteral("%1 not read from the device yet")
                                               .arg(pageNames().value(readPageStackIndex(page)));
        showPageReadState(page, read);
    }
    updateStatusLine();
}

void DeviceConfig::refillInterfacePages()
{
    if (!m_interfacesNode)
        return;
    QStringList names;
    m_interfacesNode->childNames(names);
    for (const QString &name : qAsConst(names)) {
        ProjectStoreNode *node = m_interfacesNode->child(name);
        if (name == QLatin1String("CAN 1"))
            fillCanPage(1, node);
        else if (name == QLatin1String("CAN 2"))
            fillCanPage(2, node);
        else if (name == QLatin1String("LIN 1"))
            fillLinPage(0, node);
        else if (name == QLatin1String("LIN 2"))
            fillLinPage(1, node);
    }
}

void DeviceConfig::addFlexRayProtocol()
{
    const quint8 b = headerFromBusId(4);
    if (!hasProtocolByte(m_sysConfWrite.protocols, b))
        addProtocolByte(m_sysConfWrite.protocols, b);
}

void DeviceConfig::writeProtocols()
{
    if (!replyRead(CmdResponseProtocols)) {
        qCDebug(lcDevice) << "protocol list not read from the device: left out of Apply";
        return;
    }
    // The list the device runs now: the one read, with what other owners
    // registered since (the diagnostic window's ISO-TP class), which the
    // process-wide protocol set holds.
    quint8 device[kProtocolSlots];
    std::copy(std::begin(m_sysConfRead.protocols), std::end(m_sysConfRead.protocols), device);
    QList<quint8> registeredSince = DeviceFeatureFlags::instance().supportedProtocols().values();
    std::sort(registeredSince.begin(), registeredSince.end());
    for (quint8 b : qAsConst(registeredSince)) {
        if (b != 0 && !hasProtocolByte(device, b))
            addProtocolByte(device, b);
    }
    // The pages switch only their own buses; every other byte of the list
    // belongs to whoever placed it and stays.
    quint8 wanted[kProtocolSlots];
    std::copy(std::begin(m_sysConfWrite.protocols), std::end(m_sysConfWrite.protocols), wanted);
    for (quint8 b : device) {
        if (b != 0 && !isPageProtocolByte(b) && !hasProtocolByte(wanted, b))
            addProtocolByte(wanted, b);
    }
    if (!reconcileProtocolBytes(device, wanted))
        return;
    std::copy(std::begin(device), std::end(device), m_sysConfRead.protocols);
    QByteArray payload;
    for (quint8 b : m_sysConfRead.protocols) {
        if (b != 0)
            payload.append(char(b));
    }
    qCDebug(lcDevice).noquote() << QStringLiteral("write protocols = ") + hexByteString(payload);
    sendRaw(XCmdFrame::buildDeviceCmdSetProtocols(payload));
    // What the device runs from now on, until it reports its list again.
    DeviceFeatureFlags::instance().setSupportedProtocols(payload);
}

void DeviceConfig::handleProtocolsReply(const XCmdFrame &frame)
{
    frame.copyDataTo(m_sysConfRead.protocols, kProtocolSlots);
    if (lcDevice().isDebugEnabled()) {
        QString text = QStringLiteral("protocols = ");
        for (quint8 b : m_sysConfRead.protocols)
            text += QString::number(b, 16).toUpper() + QLatin1Char(' ');
        qCDebug(lcDevice).noquote() << text;
    }
    if (hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(6)))
        queryIsotpOptions(0);
    if (hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(7)))
        queryIsotpOptions(1);
    DeviceFeatureFlags::instance().setSupportedProtocols(frame.data());
    markReplyRead(CmdResponseProtocols);
}
