#pragma once

// The checksum an AUTOSAR E2E Profile 1 receiver expects, written here from
// the profile alone so that it checks the program's own computation.

#include <QByteArray>

namespace Profile1 {

// CRC-8 SAE J1850 as Profile 1 runs it: polynomial 0x1D, register from 0,
// no final XOR, over the data id's low and high byte and then the data
// without its checksum byte.
inline quint8 crc(quint16 dataId, const QByteArray &data)
{
    QByteArray covered;
    covered.append(char(dataId & 0xFF)).append(char(dataId >> 8)).append(data.mid(1));
    quint8 crc = 0;
    for (char byte : qAsConst(covered)) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = quint8((crc & 0x80) ? (crc << 1) ^ 0x1D : crc << 1);
    }
    return crc;
}

} // namespace Profile1
