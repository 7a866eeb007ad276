#pragma once

// Device frames as the link hands them to the dispatcher, for the tests
// that feed it by hand.

#include <device/xbusframe.h>

#include <QByteArray>

inline QByteArray receivedLin(int bus, quint8 id, const QByteArray &data)
{
    QByteArray pdu = buildHeader(id, bus, false, 0, true, 1);
    pdu += data;
    pdu.append(char(linChecksum(data, id, false)));
    pdu.append(char(0));
    return pdu;
}

inline QByteArray receivedFlexRay(quint16 slot, quint8 cycle, const QByteArray &data)
{
    QByteArray pdu;
    pdu.append(char(0xE0));
    pdu.append(char(0x20 | ((slot >> 8) & 0x07)));
    pdu.append(char(slot & 0xFF));
    pdu.append(char(0x02));
    pdu.append(char(cycle));
    pdu.append(char(0));
    pdu += data;
    pdu.append(char(0));
    return pdu;
}
