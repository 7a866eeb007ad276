#pragma once

// A project that records the LIN headers handed to its send path, with a
// hook the test runs on each one in the sending thread, and the device
// frames of LIN answers.

#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QtTest>

#include <functional>

namespace LinScheduleTest {

constexpr int WaitMs = 20000;

struct Header
{
    int bus;
    quint32 id;
    quint8 protectedId;
    bool withData;
};

class HeaderProject : public IProject
{
public:
    // count: the number of this header, from 1.
    using Hook = std::function<void(int count, const XBusFrame &header)>;

    HeaderProject() : IProject(nullptr, QString()) { setRunState(IProject::Running); }

    void sendFrame(const XBusFrame *frame) override
    {
        int count;
        Hook hook;
        {
            QMutexLocker locker(&m_mutex);
            m_headers.append({frame->busId(), frame->id(), frame->flags(), frame->dataLength() > 0});
            count = m_headers.size();
            hook = m_hook;
        }
        if (hook)
            hook(count, *frame);
        IProject::sendFrame(frame);
    }
    void setHook(Hook hook)
    {
        QMutexLocker locker(&m_mutex);
        m_hook = std::move(hook);
    }
    QList<Header> headers()
    {
        QMutexLocker locker(&m_mutex);
        return m_headers;
    }
    QList<quint32> ids()
    {
        QList<quint32> out;
        for (const Header &header : headers())
            out.append(header.id);
        return out;
    }

private:
    QMutex m_mutex;
    QList<Header> m_headers;
    Hook m_hook;
};

// A LIN frame received by the device: header kind, protected identifier,
// data, checksum, status byte and time stamp.
inline QByteArray linAnswer(int bus, quint8 id, quint8 status, const QByteArray &data = QByteArray(1, '\x01'))
{
    const quint8 pid = linProtectedId(id);
    QByteArray pdu;
    pdu.append(char((bus == BusLin2 ? 0xB8 : 0xB0) | 0x01));
    pdu.append(char(pid));
    pdu.append(data);
    pdu.append(char(linChecksum(data, pid, true)));
    pdu.append(char(status));
    pdu.append(char(0x00));
    pdu.append(char(0x10));
    return pdu;
}

// The schedule fixture on LIN 1 for the test's life.
class ScheduleLdf
{
public:
    ScheduleLdf(int bus = BusLin1) : m_bus(bus)
    {
        DataBaseManager::instance()->loadLdf(CorvaneTest::dataPath(QStringLiteral("schedule.ldf")), bus);
    }
    ~ScheduleLdf() { DataBaseManager::instance()->unloadLdf(m_bus); }
    ASAM::LDF::LdfNetwork *network() const { return DataBaseManager::instance()->ldfNetwork(m_bus); }

private:
    int m_bus;
};

} // namespace LinScheduleTest
