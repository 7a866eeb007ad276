#pragma once

// Project file text the limits test loads and bench_projectstore times:
// one generator, so the benchmark measures the very bytes the test checks.

#include <QByteArray>
#include <QFile>

// `count` entries k0=…, k1=…, each holding `valueText`: the bulk of a
// project file, for whatever section precedes them.
inline QByteArray numberedEntries(int count, const QByteArray &valueText = "1")
{
    QByteArray text;
    text.reserve(count * (12 + valueText.size()));
    for (int i = 0; i < count; ++i)
        text += "k" + QByteArray::number(i) + '=' + valueText + '\n';
    return text;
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
