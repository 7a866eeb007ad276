#pragma once

#include "flexrayparams.h"
#include "xcmdframe.h"

#include <QByteArray>
#include <QtGlobal>

// The device settings that the device configuration dialog mirrors: what
// the device reported (read back) and what Apply gathered from the pages.

struct CanChannelConf
{
    quint16 baudCode = 0;
    quint8 canType = 0;
    quint8 trcvMode = 0;
    quint8 trafficMode = 4;
    quint8 fdEnable = 0;
    quint8 brsEnable = 0;
    quint8 arbRateIndex = 0;
    quint8 dataRateIndex = 0;
    quint8 nominalMode = 0;
    quint8 dataMode = 0;
    CanBitTiming nominalTiming;
    CanBitTiming dataTiming;
};

struct LinSlaveEntry
{
    quint8 Enable = 0;
    quint8 Id = 0;
    QByteArray Data;
};

struct LinChannelConf
{
    quint8 Version = 0x20;
    quint32 BaudRate = 19200;
    quint8 ChecksumEnable = 1;
    LinSlaveEntry SlaveTable[10];
};

struct IpConf
{
    quint32 address = 0;
    quint32 mask = 0;
    quint32 gateway = 0;
    quint16 port = 0;
    qint32 dhcp = 0;
};

struct IsotpConf
{
    quint8 TxPadWith00 = 0;
    quint8 TxIncludeExtendedID = 0;
    quint8 TxOverridSTmin = 0;
    quint8 TxStminValue = 0;
    quint32 TxRevFlowCtrlCanId = 0;
    quint8 TxRevFlowCtrlExtendedID = 0;
    quint8 TxDisISOTPFrameOnly = 0;
    quint32 RxRevID = 0;
    quint8 RxRevExtendedID = 0;
    quint8 RxRevExtendedIDIncluded = 0;
    quint32 RxRevIDMask = 0;
    quint8 RxRevExtendedIDMask = 0;
    quint8 RxRevExtendedIDMaskIncluded = 0;
    quint8 RxRevSendFlwCtrlFrmFF = 0;
    quint8 RxRevDisOnlyISOTPFrame = 0;
    quint32 RxFlwCtrlCanId = 0;
    quint8 RxFlwCtrlExtendedId = 0;
    quint8 RxFlwCtrlExtendedIdIncluded = 0;
    quint8 RxFlwCtrlPadWith00 = 0;
    quint8 RxFlwCtrlFlowStatus = 0;
    quint8 RxFlwCtrlBlockSize = 0;
    quint8 RxFlwCtrlSTmin = 0;
};

struct PeriodicMsgConf
{
    quint8 enable = 0;
    quint16 period = 0;
    quint16 delay = 0;
    quint8 bus = 0;
    quint8 isFD = 0;
    QByteArray data;
};

struct FilterConf
{
    quint8 enable = 0;
    quint8 bus = 0;
    QByteArray data;
};

struct FlexRayConf
{
    quint64 bitRate = 10000000;
    FlexRayClusterConf cluster;
    FlexRayNodeConf node;
};

enum : int { kProtocolSlots = 16 };

struct SysConf
{
    quint8 protocols[kProtocolSlots] = {0x50, 0x58};
    CanChannelConf canConf[2];
    LinChannelConf linConf[2];
    IpConf ipConf;
    IsotpConf isotpConf[2];
    PeriodicMsgConf pmConf[16];
    FilterConf filterConf[8];
    quint8 filterMode = 0;
    FlexRayConf frConf;

    // The one record that every reload copies into the read-back settings.
    static const SysConf &defaults();
};

// Stores b in the first free slot: 1, or -1 when the list is full. It does
// not look for a copy of b; callers check first.
int addProtocolByte(quint8 *list, quint8 b);
// Whether the list of 16 slots holds b.
bool hasProtocolByte(const quint8 *list, quint8 b);
// Moves the used slots to the front in their order, the free ones behind.
void compactProtocolBytes(quint8 *list, int length);
// Makes the device list hold what the wanted list holds, as sets: bytes no
// longer wanted are freed in place, new ones fill the free slots from the
// front. True when the device list changed.
bool reconcileProtocolBytes(quint8 *deviceList, const quint8 *wantedList);
// Whether a page of the device configuration switches the bus of the byte
// (CAN 1 and 2, LIN 1 and 2, FlexRay 1, CAN FD and ISO 15765-2 on CAN 1 and
// 2); the other bytes of a list (the diagnostic window's ISO-TP classes)
// are placed by other owners.
bool isPageProtocolByte(quint8 b);
