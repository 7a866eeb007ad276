#pragma once

// The LIN generator tests' cluster (lingenerator.ldf), loaded on a LIN
// channel for the test's life, and the slave send table commands written
// out independently of the program's builders.

#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>

#include <ldfcore/ldfnetwork.h>

#include <QByteArray>
#include <QList>

namespace LinGeneratorTest {

// Frame identifiers of the node Climate, in the order the node lists them.
enum : quint8 { StatusId = 0x21, ModeId = 0x22, AirId = 0x23 };

class GeneratorLdf
{
public:
    explicit GeneratorLdf(int bus = BusLin1, const QString &file = QStringLiteral("lingenerator.ldf"))
        : m_bus(bus)
    {
        DataBaseManager::instance()->loadLdf(CorvaneTest::dataPath(file), bus);
    }
    ~GeneratorLdf() { DataBaseManager::instance()->unloadLdf(m_bus); }
    ASAM::LDF::LdfNetwork *network() const { return DataBaseManager::instance()->ldfNetwork(m_bus); }

private:
    int m_bus;
};

// The protected identifier: P0 = ID0 ^ ID1 ^ ID2 ^ ID4 in bit 6, P1 = not
// (ID1 ^ ID3 ^ ID4 ^ ID5) in bit 7.
inline quint8 protectedId(quint8 id)
{
    auto bit = [id](int n) { return (id >> n) & 1; };
    const int p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
    const int p1 = !(bit(1) ^ bit(3) ^ bit(4) ^ bit(5));
    return quint8((id & 0x3F) | (p0 << 6) | (p1 << 7));
}

// The enhanced checksum: the inverted sum with carry over the protected
// identifier and the data.
inline quint8 enhancedChecksum(quint8 id, const QByteArray &data)
{
    unsigned sum = protectedId(id);
    for (char c : data) {
        sum += quint8(c);
        if (sum > 0xFF)
            sum -= 0xFF;
    }
    return quint8(~sum);
}

inline char header(int bus)
{
    return char(bus == BusLin2 ? 0xBC : 0xB4);
}

inline QByteArray setEntry(int bus, quint8 id, const QByteArray &data)
{
    return QByteArray(1, header(bus)) + char(0x10) + char(id) + data + char(enhancedChecksum(id, data));
}

inline QByteArray enableEntry(int bus, quint8 id, bool on)
{
    return QByteArray(1, header(bus)) + char(0x12) + char(id) + char(on ? 1 : 0);
}

inline QByteArray deleteEntry(int bus, quint8 id)
{
    return QByteArray(1, header(bus)) + char(0x11) + char(id);
}

inline QStringList hexTexts(const QList<QByteArray> &commands)
{
    QStringList out;
    for (const QByteArray &command : commands)
        out.append(QString::fromLatin1(command.toHex(' ')));
    return out;
}

} // namespace LinGeneratorTest
