/*
 * Builds frame records for the log tests from a few plain values, and reads written files back as
 * raw bytes or as BLF objects. The record builders fill a Frame and pass it to record(), which
 * sets the bus frame and the record's own fields from the same values so that the two agree.
 * FlexRay and unanswered LIN records are then completed on the record that comes back.
 */
#pragma once

#include <device/hextext.h>
#include <device/linstatus.h>
#include <device/xbusframe.h>
#include <project/framedata.h>

#include <QFile>
#include <QSharedPointer>

// Decoded frame records as the dispatcher hands them to the loggers.
namespace LogTest {

// The defaults make a received classic CAN frame on CAN 1 without data, so a caller sets only what
// differs.
struct Frame
{
    int bus = BusCan1;
    quint32 id = 0x123;
    QByteArray data;
    QString time = QStringLiteral("1.500");
    bool tx = false;
    bool fd = false;
    bool extended = false;
    QString name;
};

inline FrameDataPtr record(const Frame &f)
{
    auto r = FrameDataPtr::create(QByteArray());
    r->frame = QSharedPointer<XBusFrame>::create(f.bus, !f.tx, f.id, f.data);
    r->frame->setTx(f.tx);
    if (f.fd)
        r->frame->setFd(true);
    if (f.extended)
        r->frame->setFlags(quint8(r->frame->flags() | 0x01));
    r->id = f.id;
    r->data = f.data;
    r->setTimeText(f.time);
    r->setChannelText(busName(f.bus));
    r->setIdText(hexNumberString(f.id));
    r->name = f.name;
    r->setDirText(f.tx ? QStringLiteral("Tx") : QStringLiteral("Rx"));
    r->setLengthText(QString::number(f.data.size()));
    // Asked for last: the frame must already carry its FD and extended marks when it names its
    // type.
    r->setTypeText(r->frame->frameTypeName());
    return r;
}

inline FrameDataPtr can(quint32 id, const QByteArray &data, const QString &time = "1.500",
                        bool tx = false, int bus = BusCan1)
{
    Frame f;
    f.bus = bus;
    f.id = id;
    f.data = data;
    f.time = time;
    f.tx = tx;
    return record(f);
}

inline FrameDataPtr flexRay(quint16 slot, quint8 cycle, quint8 channelBits, const QByteArray &data,
                            const QString &time = "1.234", bool nullFrame = false, bool tx = false)
{
    Frame f;
    f.bus = BusFlexRay1;
    f.id = slot;
    f.data = data;
    f.time = time;
    f.tx = tx;
    FrameDataPtr r = record(f);
    r->frame->setCycleCount(cycle);
    r->frame->setChannelBits(channelBits);
    r->frame->setFrameWord(nullFrame ? 0 : 0x20);
    // record() took the type text before the cycle, channel and frame word were set, so it is
    // taken again.
    r->setTypeText(r->frame->frameTypeName());
    return r;
}

// A LIN header of ours that no slave answered, as the trace shows it: sent,
// no data, the device's "slave not responding" bit in its status.
inline FrameDataPtr unansweredLin(quint32 id, const QString &time, int bus = BusLin1)
{
    Frame f;
    f.bus = bus;
    f.id = id;
    f.time = time;
    f.tx = true;
    FrameDataPtr r = record(f);
    r->status = LinSlaveNotResponding;
    r->frame->setStatus(LinSlaveNotResponding);
    return r;
}

// LIN 1 traffic: frame 0x3C (01 02) received at 1.500 s, our header 0x10
// that no slave answered at 1.600 s, and 0x3C sent at 1.700 s.
inline QList<FrameDataPtr> linTrafficWithUnansweredHeader()
{
    Frame answered;
    answered.bus = BusLin1;
    answered.id = 0x3C;
    answered.data = QByteArray::fromHex("0102");
    Frame sent = answered;
    sent.tx = true;
    sent.time = QStringLiteral("1.700");
    return {record(answered), unansweredLin(0x10, QStringLiteral("1.600")), record(sent)};
}

// Counts up from first and wraps after 0xFF; bytes(0x10, 3) gives 10 11 12, and a count of 0 an
// empty array.
inline QByteArray bytes(int first, int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace LogTest

#include <binlog.h>
#include <QtEndian>
#include <vector>

namespace LogTest {

// Every object of a BLF file, read through the library's read API.
inline std::vector<QByteArray> blfObjects(const QString &path, QString *error = nullptr)
{
    std::vector<QByteArray> objects;
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_READ);
    if (h == blInvalidHandle()) {
        if (error)
            *error = QStringLiteral("cannot open %1").arg(path);
        return objects;
    }
    BLObjectHeaderBase base{};
    // Peeking fills in the header without moving on, so objectSize can size the buffer before the
    // whole object is read into it. An object that fails to read ends the loop and is left out;
    // those before it are returned.
    while (BLPeekObject(h, &base)) {
        QByteArray o(int(base.objectSize), '\0');
        if (!BLReadObjectSecure(h, reinterpret_cast<BLObjectHeaderBase *>(o.data()),
                                size_t(o.size())))
            break;
        objects.push_back(o);
    }
    // Set on a normal end too, and fetched before the handle it belongs to is closed.
    if (error)
        *error = QString::fromLatin1(BLGetLastErrorText(h));
    BLCloseHandle(h);
    return objects;
}

// at is a byte offset from the start of the object; offset plus width must stay within it. The
// wider fields are little-endian: bytes 01 02 read as 0x0201.
inline quint8 u8(const QByteArray &o, int at) { return quint8(o.at(at)); }
inline quint16 u16(const QByteArray &o, int at) { return qFromLittleEndian<quint16>(o.constData() + at); }
inline quint32 u32(const QByteArray &o, int at) { return qFromLittleEndian<quint32>(o.constData() + at); }
inline quint64 u64(const QByteArray &o, int at) { return qFromLittleEndian<quint64>(o.constData() + at); }

} // namespace LogTest
