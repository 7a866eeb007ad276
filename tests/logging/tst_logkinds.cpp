// Every kind of CAN frame (11-bit, 29-bit above and below 0x800, classic and
// CAN FD, remote, DLC 0) through every way a record reaches the CAN writers,
// into ASC, BIN and BLF, and back through our readers and python-can: what
// comes back is what went in, whatever texts the views show for the
// records. A record no CAN log can hold is told, never dropped in silence.
#include "displaytexts.h"
#include "logreadhelpers.h"
#include "logtestrecords.h"
#include "peertools.h"
#include "replaytestrig.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>
#include <logging/logframedecoding.h>
#include <logging/xframelogger.h>
#include <project/xframedispatcher.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Kind
{
    const char *name;
    quint32 id;
    bool extended;
    bool fd;
    bool remote;
    int length; // data bytes, or what a remote frame's DLC stands for
};

const Kind kKinds[] = {
    {"11-bit classic", 0x123, false, false, false, 8},
    {"29-bit above 0x800, classic", 0x18FEF100, true, false, false, 8},
    {"29-bit below 0x800, classic", 0x123, true, false, false, 3},
    {"11-bit CAN FD", 0x234, false, true, false, 12},
    {"29-bit above 0x800, CAN FD", 0x18DA00F1, true, true, false, 64},
    {"29-bit below 0x800, CAN FD", 0x7A, true, true, false, 16},
    {"remote, DLC 0", 0x3A1, false, false, true, 0},
    {"remote, DLC 8", 0x3A2, false, false, true, 8},
    {"29-bit remote, DLC 8", 0x1234567, true, false, true, 8},
    {"29-bit remote below 0x800, DLC 2", 0x45, true, false, true, 2},
    {"data frame of DLC 0", 0x100, false, false, false, 0},
    {"29-bit data frame of DLC 0", 0x18FF0000, true, false, false, 0},
};
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);

QByteArray payload(const Kind &k, int i)
{
    return k.remote ? QByteArray() : LogTest::bytes(0x10 * i + 1, k.length);
}

// The frame a log reader makes of the kind: remote frames with their DLC's
// length of zero bytes.
XFrameData readFrame(const Kind &k, int i)
{
    XFrameData frame;
    static_cast<XBusFrame &>(frame) = XBusFrame(BusCan1, true, k.id, payload(k, i));
    frame.setFd(k.fd);
    frame.setFlags(quint8((frame.flags() & 0xFE) | (k.extended ? 0x01 : 0x00)));
    if (k.remote)
        frame.setRemote(lengthToDlc(quint8(k.length)));
    frame.setEnabled(true);
    frame.setTimestamp(1000 + 10 * i);
    return frame;
}

// Fed directly: the record as the views hold it, its type text the
// viewer's ("CAN EXT", "CAN FD EXT", "CAN STD Remote").
FrameDataPtr directRecord(const Kind &k, int i)
{
    auto record = FrameDataPtr::create(QByteArray());
    fillFrameRecord(readFrame(k, i), *record);
    return record;
}

// A frame from the device as our engine sends it: header (with the sent
// bit for what a simulated item sent), identifier bytes with the extended
// (0x80) and remote (0x20) marks, data, status.
QByteArray deviceFrame(const Kind &k, int i, bool sent)
{
    QByteArray pdu(1, char((k.fd ? 0xD0 : 0x50) | (sent ? 0x02 : 0x00)));
    const quint8 remote = k.remote ? 0x20 : 0x00;
    if (k.extended) {
        pdu.append(char(0x80 | remote | ((k.id >> 24) & 0x1F)));
        pdu.append(char(k.id >> 16));
        pdu.append(char(k.id >> 8));
        pdu.append(char(k.id));
    } else {
        pdu.append(char(remote | ((k.id >> 8) & 0x07)));
        pdu.append(char(k.id));
    }
    // A remote frame carries its DLC in the byte after the identifier and
    // no data; the remote kinds of the table are classic, so DLC = length.
    if (k.remote)
        pdu.append(char(k.length));
    else
        pdu += payload(k, i);
    pdu.append(char(0));
    return pdu;
}

enum Path { Direct, Online, SimulatedSending, OfflineReplay };
enum Format { Asc, Bin, Blf };

const char *pathName(int path)
{
    static const char *const names[] = {"fed directly", "online frames", "simulated sending",
                                        "offline replay"};
    return names[path];
}

const char *formatSuffix(int format)
{
    static const char *const names[] = {"asc", "bin", "blf"};
    return names[format];
}

LogRead::Kind readerOf(int format)
{
    return format == Asc ? LogRead::Asc : format == Bin ? LogRead::Bin : LogRead::Blf;
}

// What python-can reads, one JSON object a message.
const char *const kReadScript = R"(
import can, json, sys
reader = can.ASCReader(sys.argv[1]) if sys.argv[1].endswith('.asc') else can.BLFReader(sys.argv[1])
print(json.dumps([{'id': m.arbitration_id, 'ext': m.is_extended_id, 'fd': m.is_fd,
                   'remote': m.is_remote_frame, 'dlc': m.dlc,
                   'data': '' if m.is_remote_frame else m.data.hex()} for m in reader]))
)";

} // namespace

class LogKindsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyKindComesBackAsItWent_data();
    void everyKindComesBackAsItWent();
    void aRecordNoCanLogHoldsIsTold_data();
    void aRecordNoCanLogHoldsIsTold();

private:
    // The records the path gives for the kinds, in table order, with the
    // kinds they are of; the sent direction for a simulated item's frames.
    // A kind whose device frame is not read sets failure and ends the list.
    QList<FrameDataPtr> recordsOf(int path, QList<int> *kinds, QString *failure);
    QList<FrameDataPtr> replayedOffline();
    // What our reader of the format and python-can read back is the
    // frames of the kinds, in order; labels name each in a failure.
    void checkReadBack(const QString &file, int format, const QList<int> &kinds,
                       const QList<QByteArray> &labels, bool sent);
    void checkWithPythonCan(const QString &file, const QList<int> &kinds,
                            const QList<QByteArray> &labels);

    QTemporaryDir m_dir;
    QString m_python;
};

void LogKindsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_python = PeerTools::pythonWithCan();
}

QList<FrameDataPtr> LogKindsTest::replayedOffline()
{
    // The log the replay reads holds the kinds as our BLF writer places
    // them, checked by the rows fed directly.
    const QString source = m_dir.filePath(QStringLiteral("replayed.blf"));
    {
        CANBlfLogWritter writer(source, 0, 0);
        for (int i = 0; i < kKindCount; ++i)
            writer.write(directRecord(kKinds[i], i).data());
    }
    ReplayTest::ReplayRig rig;
    if (!rig.start() || !rig.load(source, kKindCount) || !rig.setState(ReplayStart)
        || !rig.tick(10 * kKindCount + 2))
        return {};
    QList<FrameDataPtr> records;
    for (const ReplayTest::Handed &handed : rig.handed())
        records << handed.record;
    return records;
}

QList<FrameDataPtr> LogKindsTest::recordsOf(int path, QList<int> *kinds, QString *failure)
{
    QList<FrameDataPtr> records;
    if (path == OfflineReplay) {
        for (int i = 0; i < kKindCount; ++i)
            *kinds << i;
        return replayedOffline();
    }
    XFrameDispatcher dispatcher(nullptr);
    for (int i = 0; i < kKindCount; ++i) {
        const Kind &k = kKinds[i];
        if (path == Direct) {
            records << directRecord(k, i);
            *kinds << i;
            continue;
        }
        auto record = FrameDataPtr::create(deviceFrame(k, i, path == SimulatedSending));
        dispatcher.decodeFrame(*record, 0x18C00000000ull + quint64(10 * i));
        if (!record->frame || !record->frame->isValid()) {
            *failure = QStringLiteral("kind %1: the device frame was not read").arg(i);
            return {};
        }
        records << record;
        *kinds << i;
    }
    return records;
}

void LogKindsTest::everyKindComesBackAsItWent_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("format");
    for (int path = Direct; path <= OfflineReplay; ++path) {
        for (int format = Asc; format <= Blf; ++format) {
            QTest::addRow("%s into %s", pathName(path), formatSuffix(format))
                << path << format;
        }
    }
}

// Every kind by every path, shown with the texts the views make and with
// every other text of the list (a label, a symbolic name, a number format:
// the texts are the views' to change), comes back as its frame went.
void LogKindsTest::everyKindComesBackAsItWent()
{
    QFETCH(int, path);
    QFETCH(int, format);
    QString failure;
    QList<int> kinds;
    const QList<FrameDataPtr> records = recordsOf(path, &kinds, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(records.size(), kinds.size());
    QVERIFY(kinds.size() >= kKindCount - 4);
    QVector<LogTest::RowTexts> viewTexts;
    for (const FrameDataPtr &record : records)
        viewTexts << LogTest::rowTexts(*record);

    const QString file = m_dir.filePath(QStringLiteral("kinds%1%2.%3")
                                            .arg(path)
                                            .arg(format)
                                            .arg(QLatin1String(formatSuffix(format))));
    QList<int> written;
    QList<QByteArray> labels;
    {
        XCANFrameLogger logger;
        QVERIFY(logger.open(file, 0, 0));
        for (int text = LogTest::ViewTexts; text < LogTest::DisplayTextCount; ++text) {
            for (int n = 0; n < records.size(); ++n) {
                LogTest::showAs(*records.at(n), viewTexts.at(n), text);
                // Each 10 ms after the one before: the file holds them in
                // the order written.
                records.at(n)->setTimeText(frameTimeText(1000 + 10 * qint64(written.size())));
                logger.write(records.at(n).data());
                written << kinds.at(n);
                labels << QByteArray(kKinds[kinds.at(n)].name) + " shown with "
                              + LogTest::displayTextName(text);
            }
        }
        QVERIFY2(logger.errorString().isEmpty(), qPrintable(logger.errorString()));
        logger.close();
    }
    checkReadBack(file, format, written, labels, path == SimulatedSending);
}

void LogKindsTest::checkReadBack(const QString &file, int format, const QList<int> &kinds,
                                 const QList<QByteArray> &labels, bool sent)
{
    bool ok = false;
    const QList<XFrameData> back = LogRead::readAll(readerOf(format), file, &ok);
    QVERIFY(ok);
    QCOMPARE(back.size(), kinds.size());
    for (int n = 0; n < kinds.size(); ++n) {
        const int i = kinds.at(n);
        const Kind &k = kKinds[i];
        const XFrameData &f = back.at(n);
        const QByteArray &kind = labels.at(n);
        QVERIFY2(f.id() == k.id, kind);
        QVERIFY2(f.isExtended() == k.extended, kind);
        QVERIFY2(f.isFd() == k.fd, kind);
        QVERIFY2(f.isRemote() == k.remote, kind);
        QVERIFY2(f.isTx() == sent, kind);
        QVERIFY2(f.dataLength() == k.length, kind);
        if (!k.remote)
            QVERIFY2(f.data() == payload(k, i), kind);
    }

    // python-can has no reader of BIN.
    if (format == Bin)
        return;
    if (m_python.isEmpty())
        QSKIP("python3-can is not installed");
    checkWithPythonCan(file, kinds, labels);
}

void LogKindsTest::checkWithPythonCan(const QString &file, const QList<int> &kinds,
                                      const QList<QByteArray> &labels)
{
    QString error;
    const QByteArray json = PeerTools::runPython(m_python, QString::fromLatin1(kReadScript),
                                                 {file}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray messages = QJsonDocument::fromJson(json).array();
    QCOMPARE(messages.size(), kinds.size());
    for (int n = 0; n < kinds.size(); ++n) {
        const int i = kinds.at(n);
        const Kind &k = kKinds[i];
        const QJsonObject m = messages[n].toObject();
        const QByteArray row = labels.at(n) + QByteArray(": ")
                               + QJsonDocument(m).toJson(QJsonDocument::Compact);
        QVERIFY2(quint32(m["id"].toInt()) == k.id, row.constData());
        QVERIFY2(m["ext"].toBool() == k.extended, row.constData());
        QVERIFY2(m["fd"].toBool() == k.fd, row.constData());
        QVERIFY2(m["remote"].toBool() == k.remote, row.constData());
        QVERIFY2(m["dlc"].toInt() == (k.fd ? k.length : lengthToDlc(quint8(k.length))),
                 row.constData());
        QVERIFY2(m["data"].toString() == QString::fromLatin1(payload(k, i).toHex()),
                 row.constData());
    }
}

void LogKindsTest::aRecordNoCanLogHoldsIsTold_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<FrameDataPtr>("record");
    for (const char *suffix : {"asc", "bin", "blf"}) {
        auto noFrame = LogTest::can(0x123, LogTest::bytes(1, 2));
        noFrame->frame.reset();
        QTest::addRow("%s: a record without its frame", suffix) << suffix << noFrame;
        QTest::addRow("%s: a FlexRay frame", suffix)
            << suffix << LogTest::flexRay(0x1A, 3, 2, LogTest::bytes(1, 2));
    }
}

// The logger stops and tells, like after a failed write; the frames before
// stay in the file.
void LogKindsTest::aRecordNoCanLogHoldsIsTold()
{
    QFETCH(QString, suffix);
    QFETCH(FrameDataPtr, record);
    const QString base = QString::fromLatin1(QTest::currentDataTag())
                             .remove(QRegularExpression(QStringLiteral("\\W")));
    const QString file = m_dir.filePath(base + QLatin1Char('.') + suffix);
    XCANFrameLogger logger;
    QStringList told;
    logger.setFailureHandler([&told](const QString &text) { told << text; });
    QVERIFY(logger.open(file, 0, 0));
    logger.write(LogTest::can(0x100, LogTest::bytes(1, 1), QStringLiteral("1.000")).data());
    logger.write(record.data());
    QVERIFY(!logger.isOpen());
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("not one this log format holds")),
             qPrintable(told.first()));
    bool ok = false;
    const QList<XFrameData> back = LogRead::readAll(
        suffix == QLatin1String("asc") ? LogRead::Asc
                                       : suffix == QLatin1String("bin") ? LogRead::Bin
                                                                        : LogRead::Blf,
        file, &ok);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().id(), 0x100u);
}

CORVANE_TEST_CLASS(LogKindsTest);
#include "tst_logkinds.moc"
