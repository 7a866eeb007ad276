#pragma once

// scapy's UDS layer as the outside reader of our requests: a script reads
// one request a line, in hex, and writes how scapy decodes it,
// "class field=value ...".

#include "testregistry.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace ScapyUds {

// python3 with scapy's UDS layer; empty, with the reason in missing, when
// either is not installed. The probe is made once a run.
inline QString python(QString *missing)
{
    static const QPair<QString, QString> found = [] {
        const QString python =
            QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty())
            return qMakePair(QString(), QStringLiteral("python3 not installed"));
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import scapy.contrib.automotive.uds")});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
            return qMakePair(QString(), QStringLiteral("python3-scapy not installed"));
        return qMakePair(python, QString());
    }();
    *missing = found.second;
    return found.first;
}

// scapy's line for each request, in order; a failed check fails the
// calling test (see QTest::currentTestFailed()).
inline void decode(const QString &python, const QList<QByteArray> &requests, QList<QByteArray> &lines)
{
    QByteArray input;
    for (const QByteArray &request : requests)
        input += request.toHex() + '\n';
    QProcess run;
    run.start(python, {CorvaneTest::dataPath(QStringLiteral("scapy_uds_decode.py"))});
    QVERIFY(run.waitForStarted());
    run.write(input);
    run.closeWriteChannel();
    QVERIFY(run.waitForFinished(120000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    lines = run.readAllStandardOutput().trimmed().split('\n');
}

} // namespace ScapyUds
