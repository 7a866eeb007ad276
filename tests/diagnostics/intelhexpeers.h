#pragma once

// The peers of the Intel HEX download tests: srec_cat writes the image and
// python3-intelhex says what the file holds, so that what lands in the ECU
// is compared with another reader's view of the same file.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QtTest>

#include <functional>

namespace IntelHexPeers {

// Start address and bytes of each range of the image.
using Ranges = QList<QPair<quint32, QByteArray>>;

struct Tools
{
    QString srecCat;
    QString python;
};

// Finds the tools; why the test cannot run when one is missing, else empty.
inline QString find(Tools &tools)
{
    tools.srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    if (tools.srecCat.isEmpty())
        return QStringLiteral("srec_cat missing (Debian package srecord)");
    tools.python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (tools.python.isEmpty()
        || QProcess::execute(tools.python, {QStringLiteral("-c"), QStringLiteral("import intelhex")}) != 0)
        return QStringLiteral("python3-intelhex not installed (Debian package python3-intelhex)");
    return QString();
}

// Writes the image srec_cat makes from its generator arguments as Intel HEX
// and reads its ranges back with python3-intelhex; a failed check fails the
// calling test (see QTest::currentTestFailed()).
inline void writeAndRead(const Tools &tools, const QStringList &generate, const QString &image, Ranges &ranges)
{
    QCOMPARE(QProcess::execute(tools.srecCat, generate + QStringList{"-o", image, "-intel"}), 0);
    QProcess reader;
    reader.start(tools.python,
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nfrom intelhex import IntelHex\nh = IntelHex(sys.argv[1])\n"
                                 "for s, e in h.segments():\n"
                                 "    print('%x %s' % (s, bytes(h.tobinarray(start=s, size=e - s)).hex()))\n"),
                  image});
    QVERIFY(reader.waitForFinished(30000));
    QCOMPARE(reader.exitCode(), 0);
    ranges.clear();
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            ranges.append(qMakePair(parts.at(0).toUInt(nullptr, 16), QByteArray::fromHex(parts.at(1))));
    }
}

// A ReadMemoryByAddress request with four address and two size bytes.
inline QByteArray readMemoryRequest(quint32 start, int size)
{
    QByteArray request = QByteArray::fromHex("2324");
    for (int i = 3; i >= 0; --i)
        request.append(char((start >> (8 * i)) & 0xFF));
    request.append(char(size >> 8)).append(char(size & 0xFF));
    return request;
}

// Reads every range back from the ECU in blocks of 1024 bytes through the
// given exchange and compares it with what python3-intelhex read from the
// file; a failed check fails the calling test.
inline void compareEcuMemory(const std::function<QByteArray(const QByteArray &)> &exchange, const Ranges &expected)
{
    for (const auto &range : expected) {
        QByteArray memory;
        for (int at = 0; at < range.second.size(); at += 1024) {
            const int n = qMin(1024, range.second.size() - at);
            const quint32 start = range.first + quint32(at);
            const QByteArray answer = exchange(readMemoryRequest(start, n));
            QCOMPARE(answer.left(1), QByteArray::fromHex("63"));
            memory += answer.mid(1);
        }
        QCOMPARE(memory.toHex(), range.second.toHex());
    }
}

} // namespace IntelHexPeers
