#pragma once

// The traffic the log reading benchmarks read, ours and python-can's alike:
// CAN frames on two channels, one in three with a 29-bit identifier, one in
// five a CAN FD frame of 64 bytes, the rest classic frames of 8 bytes, a
// quarter millisecond apart. Written once per run by our own writers (BLF
// with or without compression), and python-can, run as a child process,
// reads the same files.

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <logging/asclogwriter.h>
#include <logging/blfobjects.h>
#include <project/framedata.h>

#include <binlog.h>

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace MixedCanLog {

inline FrameDataPtr record(int i)
{
    const int bus = i % 2;
    const bool fd = i % 5 == 4;
    const bool extended = i % 3 == 0;
    const quint32 id = extended ? 0x18DA0000u + quint32(i % 500) : 0x100u + quint32((i * 7) % 500);
    QByteArray data(fd ? 64 : 8, '\0');
    for (int k = 0; k < data.size(); ++k)
        data[k] = char(i + k);
    auto r = FrameDataPtr::create(QByteArray());
    r->frame = QSharedPointer<XBusFrame>::create(bus, i % 4 != 0, id, data);
    if (fd)
        r->frame->setFd(true);
    if (extended)
        r->frame->setFlags(quint8(r->frame->flags() | 0x01));
    r->id = id;
    r->data = data;
    const qint64 us = qint64(i) * 250;
    r->setTimeText(QStringLiteral("%1.%2").arg(us / 1000000).arg(us % 1000000, 6, 10, QLatin1Char('0')));
    r->setChannelText(busName(bus));
    r->setIdText(hexNumberString(id));
    r->setDirText(i % 4 ? QStringLiteral("Rx") : QStringLiteral("Tx"));
    r->setLengthText(QString::number(data.size()));
    r->setTypeText(r->frame->frameTypeName());
    return r;
}

inline bool writeAsc(const QString &path, int frames)
{
    CANASCLogWriter writer(path, 0, 0);
    for (int i = 0; i < frames; ++i)
        writer.write(record(i).data());
    writer.close();
    return QFile::exists(path);
}

// compression 0 stores the containers as they are; 1-9 are zlib levels.
inline bool writeBlf(const QString &path, int frames, int compression)
{
    BLHANDLE handle = BLCreateFile(path, BL_GENERIC_WRITE);
    if (handle == blInvalidHandle())
        return false;
    bool ok = BLSetApplication(handle, 0, 1, 0, 0) && BLSetWriteOptions(handle, quint32(compression), 0);
    alignas(8) quint8 can[BlfObjects::CanSize];
    alignas(8) quint8 fd[BlfObjects::CanFdSize];
    for (int i = 0; ok && i < frames; ++i) {
        const FrameDataPtr r = record(i);
        const quint64 ns = BlfObjects::timeStampNs(*r);
        quint8 *object = BlfObjects::fillCanObject(can, fd, *r, ns);
        ok = object && BLWriteObject(handle, reinterpret_cast<BLObjectHeaderBase *>(object));
    }
    return BLCloseHandle(handle) && ok;
}

// The interpreter that has python-can, empty when there is none.
inline QString pythonWithCan()
{
    static const QString found = [] {
        for (const QString &name : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            const QString path = name.startsWith(QLatin1Char('/'))
                                     ? name
                                     : QStandardPaths::findExecutable(name);
            if (path.isEmpty())
                continue;
            QProcess p;
            p.start(path, {QStringLiteral("-c"), QStringLiteral("import can")});
            if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit
                && p.exitCode() == 0)
                return path;
        }
        return QString();
    }();
    return found;
}

// Runs a python script with arguments; its last line of output split at
// blanks, empty on failure.
inline QStringList runPython(const QString &script, const QStringList &arguments)
{
    const QString python = pythonWithCan();
    if (python.isEmpty())
        return {};
    QProcess p;
    p.start(python, QStringList{QStringLiteral("-c"), script} + arguments);
    if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    return QString::fromLatin1(lines.last()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// python-can's reader of the file: {frames read, frames per second}, timed
// inside the child so that the interpreter's start does not count; empty on
// failure. Each file is read once a run.
inline QStringList pythonCanReading(const QString &path)
{
    static QHash<QString, QStringList> cache;
    if (!cache.contains(path)) {
        cache.insert(path, runPython(QStringLiteral(
                                         "import can,sys,time\n"
                                         "p=sys.argv[1]\n"
                                         "t=time.perf_counter()\n"
                                         "r=can.ASCReader(p) if p.endswith('.asc') else can.BLFReader(p)\n"
                                         "n=sum(1 for _ in r)\n"
                                         "print(n, n/(time.perf_counter()-t))\n"),
                                     {path}));
    }
    return cache.value(path);
}

// The same kind of traffic with random identifiers (11 bits, or 29 bits
// for one frame in three), written by python-can itself: a log of many
// distinct identifiers as another tool writes it. kind is "zlib" (BLF,
// python-can's default compression), "plain" (BLF, stored) or "asc". False
// when python-can is missing or failed.
inline bool writeRandomIdsWithPythonCan(const QString &path, const QString &kind, int frames)
{
    const QStringList written = runPython(
        QStringLiteral("import can,random,sys\n"
                       "kind,path,n=sys.argv[1],sys.argv[2],int(sys.argv[3])\n"
                       "random.seed(67)\n"
                       "w=can.ASCWriter(path) if kind=='asc' else "
                       "can.BLFWriter(path,compression_level=(-1 if kind=='zlib' else 0))\n"
                       "for i in range(n):\n"
                       "    ext=i%3==0\n"
                       "    fd=i%5==4\n"
                       "    data=bytes((i+k)&255 for k in range(64 if fd else 8))\n"
                       "    w.on_message_received(can.Message(timestamp=i*0.00025,"
                       "arbitration_id=random.getrandbits(29 if ext else 11),is_extended_id=ext,"
                       "is_fd=fd,bitrate_switch=fd,channel=i%2,is_rx=i%4!=0,data=data))\n"
                       "w.stop()\n"
                       "print(n)\n"),
        {kind, path, QString::number(frames)});
    return written.value(0).toInt() == frames && QFile::exists(path);
}

// Peak resident memory of this process since the last reset, and the reset
// (Linux: writing 5 to clear_refs starts the peak again from now).
inline double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

inline bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace MixedCanLog
