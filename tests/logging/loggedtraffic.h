#pragma once

#include "logreadhelpers.h"
#include "logtestrecords.h"

#include <logging/xframelogger.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

// Traffic of every bus as the loggers receive it, and our readers' view of
// the files they write.
namespace LogTest {

// Records of a bus with varied payloads, so that compressed BLF containers
// stay large; times step seconds apart from start.
inline FrameDataPtr busRecord(int bus, int i, double start = 0.0, double step = 0.001)
{
    static quint32 noise = 12345;
    QByteArray data(8, '\0');
    for (char &c : data) {
        noise = noise * 1103515245u + 12345u;
        c = char(noise >> 24);
    }
    const QString time = QString::number(start + i * step, 'f', 3);
    if (bus == BusFlexRay1)
        return flexRay(quint16(1 + i % 60), quint8(i % 64), 1, data, time);
    if (bus == BusLin1 || bus == BusLin2) {
        FrameDataPtr r = can(quint32(i % 60), data, time, false, bus);
        r->setTypeText(QStringLiteral("LIN STD"));
        return r;
    }
    return can(quint32(0x100 + i % 200), data, time, false, bus == BusAll ? BusCan1 : bus);
}

// The wall time a log's header gives for its time 0: the "date" line of an
// ASC file, the measurement start of a BLF file; invalid for others.
inline QDateTime logStartOf(const QString &path)
{
    if (hasLogSuffix(path, LogSuffixBlf)) {
        BLHANDLE handle = BLCreateFile(path, BL_GENERIC_READ);
        if (handle == blInvalidHandle())
            return {};
        BLFileStatisticsEx statistics{};
        statistics.statisticsSize = sizeof statistics;
        const bool ok = BLGetFileStatisticsEx(handle, &statistics);
        BLCloseHandle(handle);
        const BLSystemTime &t = statistics.measurementStartTime;
        return ok ? QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.milliseconds))
                  : QDateTime();
    }
    const QString first = QString::fromLatin1(fileBytes(path).split('\n').value(0)).trimmed();
    if (!first.startsWith(QLatin1String("date ")))
        return {};
    return QLocale(QLocale::English).toDateTime(first.mid(5), QStringLiteral("ddd MMM d hh:mm:ss.zzz ap yyyy"));
}

// Reads a log of ours back: the times in seconds, in file order.
inline QList<double> timesReadBack(const QString &path)
{
    LogRead::Kind kind = LogRead::Asc;
    if (hasLogSuffix(path, LogSuffixBlf))
        kind = LogRead::Blf;
    else if (hasLogSuffix(path, LogSuffixBin))
        kind = LogRead::Bin;
    bool ok = false;
    const QList<XFrameData> frames = LogRead::readAll(kind, path, &ok);
    QList<double> times;
    for (const XFrameData &frame : frames)
        times << double(frame.timestamp()) / 1000.0;
    if (frames.isEmpty() && kind == LogRead::Asc) {
        // Our ASC reader takes CAN lines only: a FlexRay line's time is
        // its first field.
        for (const QByteArray &line : fileBytes(path).split('\n')) {
            if (line.contains(" Fr RMSG "))
                times << line.left(line.indexOf(' ')).toDouble();
        }
    }
    return times;
}

// The times of a frame each, in file order: a FlexRay frame that reads
// back as its two messages counts once.
inline QList<double> frameTimesReadBack(const QString &path)
{
    QList<double> times;
    for (double t : timesReadBack(path)) {
        if (times.isEmpty() || times.last() != t)
            times << t;
    }
    return times;
}

// The files a logger opened on path wrote: path itself, or the ring's files
// from index 0 up to the last one there.
inline QStringList loggedFiles(const QString &path, bool ring)
{
    if (!ring)
        return {path};
    const QFileInfo info(path);
    QStringList files;
    for (int i = 0;; ++i) {
        const QString name = info.path() + QStringLiteral("/%1_%2.%3")
                                               .arg(info.completeBaseName())
                                               .arg(i)
                                               .arg(info.suffix());
        if (!QFileInfo::exists(name))
            return files;
        files << name;
    }
}

} // namespace LogTest
