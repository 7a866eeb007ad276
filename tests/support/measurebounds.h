#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <sys/resource.h>

// Memory bounds mean something only in an optimised build without
// the sanitizers' own costs; elsewhere the tests check the refusal alone.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_UNDER_SANITIZER 1
#endif
#if defined(NDEBUG) && !defined(CORVANE_UNDER_SANITIZER)
constexpr bool kMeasureBounds = true;
#else
constexpr bool kMeasureBounds = false;
#endif

// The process's peak resident size so far.
inline qint64 peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when it
// cannot be read: what loading those files costs in memory.
inline qint64 statusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
