// Outside readers of our logs: python-can reads CAN ASC and BLF files,
// tshark lists the CAN, CAN FD and FlexRay objects of BLF files.
#include "logtestrecords.h"
#include "peertools.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/blflogwriter.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace LogTest;

namespace {

// Classic and CAN FD up to 64 bytes, standard and extended, both
// directions, both channels.
QList<Frame> canTraffic()
{
    QList<Frame> frames;
    const int fdLengths[] = {0, 8, 12, 16, 20, 24, 32, 48, 64};
    for (int i = 0; i < 27; ++i) {
        Frame f;
        f.bus = i % 2 ? BusCan2 : BusCan1;
        f.tx = i % 3 == 0;
        f.fd = i % 3 == 2;
        f.id = i % 4 == 1 ? 0x18DA00F1u + quint32(i) : 0x100u + quint32(i * 37);
        f.data = bytes(i * 5, f.fd ? fdLengths[i % 9] : i % 9);
        f.time = QString::number(1.0 + i * 0.25 + (i % 5) * 0.001, 'f', 3);
        if (f.fd)
            f.name = QStringLiteral("Msg%1").arg(i);
        frames << f;
    }
    return frames;
}

// What python-can reads, one JSON object a message.
const char *const kReadScript = R"(
import can, json, sys
reader = can.ASCReader(sys.argv[1]) if sys.argv[1].endswith('.asc') else can.BLFReader(sys.argv[1])
start = getattr(reader, 'start_timestamp', 0.0) or 0.0
out = []
for m in reader:
    out.append({'t': m.timestamp - start, 'id': m.arbitration_id, 'ext': m.is_extended_id,
                'fd': m.is_fd, 'rx': m.is_rx, 'ch': m.channel, 'data': m.data.hex()})
print(json.dumps(out))
)";

} // namespace

class LogPeersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pythonCanReadsOurFiles_data();
    void pythonCanReadsOurFiles();
    void tsharkListsOurBlfObjects();

private:
    QTemporaryDir m_dir;
    QString m_python;
};

void LogPeersTest::initTestCase()
{
    m_python = PeerTools::pythonWithCan();
}

void LogPeersTest::pythonCanReadsOurFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("asc") << "peer.asc";
    QTest::newRow("blf, CAN writer") << "peer.blf";
    QTest::newRow("blf, all-bus writer") << "peerall.blf";
}

void LogPeersTest::pythonCanReadsOurFiles()
{
    QFETCH(QString, file);
    if (m_python.isEmpty())
        QSKIP("python3-can is not installed");
    const QString path = m_dir.filePath(file);
    const QList<Frame> frames = canTraffic();
    {
        std::unique_ptr<LogWriter> writer;
        if (file.endsWith(".asc"))
            writer.reset(new CANASCLogWriter(path, 0, 0));
        else if (file.startsWith("peerall"))
            writer.reset(new BlfLogWritter(path, 0, 0));
        else
            writer.reset(new CANBlfLogWritter(path, 0, 0));
        for (const Frame &f : frames)
            writer->write(record(f).data());
    }
    QString error;
    const QByteArray json = PeerTools::runPython(m_python, QString::fromLatin1(kReadScript),
                                                 {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray messages = QJsonDocument::fromJson(json).array();
    QCOMPARE(messages.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        const QJsonObject m = messages[i].toObject();
        const QByteArray row = QJsonDocument(m).toJson(QJsonDocument::Compact);
        QVERIFY2(qAbs(m["t"].toDouble() - f.time.toDouble()) < 1e-6, row.constData());
        QVERIFY2(quint32(m["id"].toInt()) == f.id, row.constData());
        QVERIFY2(m["ext"].toBool() == (f.id > 0x7FF), row.constData());
        QVERIFY2(m["fd"].toBool() == f.fd, row.constData());
        QVERIFY2(m["rx"].toBool() == !f.tx, row.constData());
        QVERIFY2(m["ch"].toInt() == (f.bus == BusCan1 ? 0 : 1), row.constData());
        QVERIFY2(m["data"].toString() == QString::fromLatin1(f.data.toHex()), row.constData());
    }
}

void LogPeersTest::tsharkListsOurBlfObjects()
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        QSKIP("tshark is not installed");
    const QString path = m_dir.filePath("shark.blf");
    const QList<Frame> frames = canTraffic();
    {
        BlfLogWritter writer(path, 0, 0);
        for (const Frame &f : frames)
            writer.write(record(f).data());
        writer.write(flexRay(0x1A, 3, 2, bytes(1, 4), "20.000").data());
        writer.write(flexRay(0x2B, 5, 1, bytes(9, 2), "20.001", true, true).data());
    }
    QStringList expected;
    const double first = frames.first().time.toDouble();
    for (const Frame &f : frames) {
        expected << QStringLiteral("CAN-%1;%2;%3;%4;%5;%6;;;;")
                        .arg(f.bus + 1)
                        .arg(f.tx ? 0 : 1)
                        .arg(f.time.toDouble() - first, 0, 'f', 3)
                        .arg(f.id)
                        .arg(f.id > 0x7FF ? 1 : 0)
                        .arg(f.data.size())
                    + QString::fromLatin1(f.data.toHex());
    }
    // FlexRay: two objects a frame; channel A is 0, B 1.
    for (int i = 0; i < 2; ++i)
        expected << QStringLiteral("FR-1;1;%1;;;;26;3;0;01020304").arg(20.0 - first, 0, 'f', 3);
    for (int i = 0; i < 2; ++i)
        expected << QStringLiteral("FR-2;0;%1;;;;43;5;1;090a").arg(20.001 - first, 0, 'f', 3);

    QProcess process;
    process.start(tshark, {"-r", path, "-T", "fields", "-E", "separator=;",
                           "-e", "frame.interface_name", "-e", "frame.p2p_dir",
                           "-e", "frame.time_relative", "-e", "can.id", "-e", "can.flags.xtd",
                           "-e", "can.len", "-e", "flexray.fid", "-e", "flexray.cc",
                           "-e", "flexray.ch", "-e", "data.data"});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    QStringList lines = QString::fromLatin1(process.readAllStandardOutput()).split(
        QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Times to milliseconds, as the records hold them.
    for (QString &line : lines) {
        QStringList fields = line.split(QLatin1Char(';'));
        fields[2] = QString::number(fields[2].toDouble(), 'f', 3);
        line = fields.join(QLatin1Char(';'));
    }
    QCOMPARE(lines, expected);
}

CORVANE_TEST_CLASS(LogPeersTest);
#include "tst_logpeers.moc"
