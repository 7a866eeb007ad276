/*
 * Checks which slave responses a simulated LIN node puts into the device for clusters described in
 * LDF text. Each data row pairs a generated LDF with the commands expected for it, both built by
 * small helpers. The test writes the text to a temporary file, loads it for LIN 1, builds the node
 * and its message model on that network, and compares the recorded commands with the row as hex
 * strings. Expected checksums come from LinReference rather than from the node under test.
 */
#include "blocktestrig.h"
#include "linreference.h"

#include <simulation/lin_xigbconfigmsgmodel.h>
#include <simulation/xlinblocks.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BlockTest;

namespace {

enum Checksum { Classic, Enhanced };

// The slave-response entry a LIN 1 node places for its frame.
QString entry(quint8 id, const char *data, Checksum checksum)
{
    // The data must already be padded to the full frame length, as nothing here fills it up.
    const QByteArray bytes = QByteArray::fromHex(data);
    // Enhanced also sums the protected identifier. For 0x01 with data 12 00, classic gives 0xED;
    // with the PID 0xC1 added, enhanced gives 0x2C.
    const quint8 sum = checksum == Classic
        ? LinReference::classicChecksum(bytes)
        : LinReference::enhancedChecksum(LinReference::protectedId(id), bytes);
    // The entry holds the plain identifier, without parity bits: frame 0x01 with classic checksum
    // reads b410011200ed.
    return QString::fromLatin1((QByteArray::fromHex("b410") + char(id) + bytes + char(sum)).toHex());
}

// A LIN cluster of one slave S, in the given protocol version.
QByteArray ldf(const char *version, const char *signalLines, const char *frameLines,
               const char *eventTriggered = "")
{
    // An empty eventTriggered leaves its section out; a null pointer must not be passed, since its
    // first character is read.
    return QByteArray("LIN_description_file;\n"
                      "LIN_protocol_version = \"") + version + "\";\n"
           "LIN_language_version = \"" + version + "\";\n"
           "LIN_speed = 19.2 kbps;\n"
           "Nodes {\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S;\n}\n"
           "Signals {\n" + signalLines + "}\n"
           "Frames {\n" + frameLines + "}\n"
           + (*eventTriggered ? QByteArray("Event_triggered_frames {\n") + eventTriggered + "}\n"
                              : QByteArray());
}

} // namespace

// A simulated LIN slave places its frames' responses in the device as the
// cluster's masters expect them: the frame length, the initial values and
// the checksum follow the LIN rules of the LDF's protocol version.
class LinSlaveResponsesTest : public QObject
{
    Q_OBJECT

private slots:
    void responsesFollowTheClustersLinRules_data();
    void responsesFollowTheClustersLinRules();
};

void LinSlaveResponsesTest::responsesFollowTheClustersLinRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("entries");

    const char *const byteSignal = "A: 8, 0x12, S, M;\n";
    QTest::newRow("LIN 1.3: classic checksum, length by identifier")
        << ldf("1.3", byteSignal, "F: 0x01, S { A, 0; }\n")
        << QStringList{entry(0x01, "1200", Classic)};
    QTest::newRow("LIN 2.0: frame without length takes 2 bytes by identifier")
        << ldf("2.0", byteSignal, "F: 0x01, S { A, 0; }\n")
        << QStringList{entry(0x01, "1200", Enhanced)};
    // Identifiers 0x20 to 0x2F imply 4 bytes; bit offset 8 puts the signal in the second one.
    QTest::newRow("LIN 2.0: frame 0x22 without length takes 4 bytes")
        << ldf("2.0", byteSignal, "F: 0x22, S { A, 8; }\n")
        << QStringList{entry(0x22, "00120000", Enhanced)};
    QTest::newRow("SAE J2602: frame 0x31 without length takes 8 bytes")
        << ldf("J2602_1_1.0", byteSignal, "F: 0x31, S { A, 0; }\n")
        << QStringList{entry(0x31, "1200000000000000", Enhanced)};
    QTest::newRow("LIN 2.0: a given length stands")
        << ldf("2.0", byteSignal, "F: 0x01, S, 3 { A, 16; }\n")
        << QStringList{entry(0x01, "000012", Enhanced)};
    QTest::newRow("LIN 2.1: byte array takes every initial value, first byte first")
        << ldf("2.1", "B: 24, {0x11, 0x22, 0x33}, S, M;\n", "F: 0x10, S, 4 { B, 8; }\n")
        << QStringList{entry(0x10, "00112233", Enhanced)};
    // The first byte is the PID of 0x21, which is 0x61 with its parity bits, and not that of the
    // event frame 0x3A.
    QTest::newRow("LIN 2.2: frame of an event-triggered frame carries its own PID")
        << ldf("2.2", "C: 8, 5, S, M;\n", "F: 0x21, S, 2 { C, 8; }\n", "E: T, 0x3A, F;\n")
        << QStringList{entry(0x21, "6105", Enhanced)};
    QTest::newRow("LIN 2.2: slave response 0x3D carries the classic checksum")
        << ldf("2.2", "D: 64, {1, 2, 3, 4, 5, 6, 7, 8}, S, M;\n", "R: 0x3D, S, 8 { D, 0; }\n")
        << QStringList{entry(0x3D, "0102030405060708", Classic)};
    QTest::newRow("LIN 1.3: every frame classic, 0x3D as well")
        << ldf("1.3", byteSignal, "F: 0x20, S, 2 { A, 0; }\nR: 0x3D, S, 8 { A, 8; }\n")
        << QStringList{entry(0x20, "1200", Classic), entry(0x3D, "0012000000000000", Classic)};
}

void LinSlaveResponsesTest::responsesFollowTheClustersLinRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, entries);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cluster.ldf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    DataBaseManager *databases = DataBaseManager::instance();
    databases->loadLdf(path, BusLin1);
    // Declared before the rig and node, so it unloads the network after they are gone, also when a
    // check returns early.
    const auto unload = qScopeGuard([databases] { databases->unloadLdf(BusLin1); });
    QVERIFY(databases->ldfNetwork(BusLin1));

    ViewRig rig(BusLin1);
    // Must exist before the node and the message model, or commands sent while they are built
    // would be missed.
    CommandLog log(&rig.project);
    XLinNodeBlock node(rig.view.get(), QStringLiteral("S"), databases->ldfNetwork(BusLin1));
    // Holds pointers into the node, so it is declared after it and destroyed first.
    const Lin_XIGBConfigMsgModel messages(&rig.project, BusLin1, &node.linMessages(), nullptr,
                                          node.messageMutex());
    QStringList placed;
    for (const QByteArray &command : log.all()) {
        if (command.startsWith(QByteArray::fromHex("b410")))
            placed << QString::fromLatin1(command.toHex());
    }
    // Order and count matter too: a surplus or repeated entry fails the row.
    QCOMPARE(placed, entries);
}

CORVANE_TEST_CLASS(LinSlaveResponsesTest);

#include "tst_linslaveresponses.moc"
