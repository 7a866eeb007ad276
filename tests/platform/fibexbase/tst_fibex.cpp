/*
 * Checks the FIBEX reader against one FlexRay file: the model it builds, the bits and values of
 * signals, and its errors on damaged files. The file is loaded once before the tests, and those on
 * the model, values and bits share that one model, mostly looking up signals by frame and name on
 * Channel_A. The tests for damaged files instead take the bytes of the same file, change or cut
 * them, and load the result into a File of their own. Changing the data file therefore affects
 * both the expected numbers and the texts that are replaced.
 */
#include "testregistry.h"

#include <ASAM/FIBEX.h>

#include <QDebug>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace ASAM::FIBEX;

namespace {

// Two hex digits make a byte, first byte first: "F203" gives F2, 03. The result owns its bytes, so
// callers keep it in a variable while they use data().
std::vector<uchar> bytes(const QByteArray &hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return std::vector<uchar>(raw.begin(), raw.end());
}

// Gives an empty array if the file can't be opened; malformed() then stops at its check for the
// text to be replaced.
QByteArray fixture()
{
    QFile in(CorvaneTest::dataPath(QStringLiteral("flexray.xml")));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Goes through a real file because load() takes a path. False also comes back when the file can't
// be written, which is why callers look at errorString() as well.
bool loadText(File &file, const QByteArray &text, QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("test.xml"));
    QFile out(path);
    // Emptied on opening, so that a directory used again holds just the new text and no tail of a
    // longer one.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(text);
    out.close();
    return file.load(path);
}

// Keeps the order of the list, so comparing the names checks the order of the frames too.
QStringList frameNames(const QList<FBFrame *> &frames)
{
    QStringList names;
    for (const FBFrame *f : frames)
        names << f->name();
    return names;
}

} // namespace

// The tests share m_file and m_fibex. What a test writes into the model stays there for those
// after it, as currentRawValue does in signalDetails().
class FibexTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before all others and skips them if it fails, so the tests can use
    // m_fibex without checking it.
    void initTestCase();
    void model();
    void clusterAndNodeParameters();
    void decode_data();
    void decode();
    void encodeKeepsOtherBits();
    void valuesGiveThePayloadBits_data();
    void valuesGiveThePayloadBits();
    void signalDetails();
    void shortPayload();
    void malformed_data();
    void malformed();
    void truncatedFileNeverCrashes();

private:
    File m_file;
    // Got from m_file and not deleted here; good only while m_file lives and keeps this model.
    Fibex *m_fibex = nullptr;
    // Looks on Channel_A only and takes the first frame of that name. Gives null if there is no
    // such frame, so a misspelt name in a test that doesn't check the result ends in a null
    // access.
    FBSignal *signal(const QString &frame, const QString &name) const
    {
        for (FBFrame *f : m_fibex->getChannelByName("Channel_A")->frames) {
            if (f->name() == frame)
                return f->getSignalByName(name);
        }
        return nullptr;
    }
};

void FibexTest::initTestCase()
{
    // Before a load there is no model, and fibex() says so with null.
    QVERIFY(!m_file.fibex());
    QVERIFY2(m_file.load(CorvaneTest::dataPath(QStringLiteral("flexray.xml"))), qPrintable(m_file.errorString()));
    m_fibex = m_file.fibex();
    QVERIFY(m_fibex);
}

void FibexTest::model()
{
    QCOMPARE(m_fibex->channels.size(), 2);
    QCOMPARE(m_fibex->channels.first()->name(), QStringLiteral("Channel_A"));
    QVERIFY(!m_fibex->getChannelByName("Channel_C"));
    const FBChannel *a = m_fibex->getChannelByName("Channel_A");
    QCOMPARE(frameNames(a->frames), (QStringList{"BrakeStatus", "OddCycle", "EvenCycle"}));

    // Slot, base cycle and repetition must all match. OddCycle and EvenCycle share slot 5 and
    // repetition 2 and differ only in the base cycle, 1 and 0.
    const FBFrame *odd = a->getFrame(5, 1, 2);
    QVERIFY(odd);
    QCOMPARE(odd->name(), QStringLiteral("OddCycle"));
    QCOMPARE(odd->byteLength, 16);
    QCOMPARE(odd->period, 10u); // two cycles of 5000 macroticks of 1 us
    QCOMPARE(odd->pduCount(), 1);
    // The same slot and base cycle with repetition 4 finds nothing, so the repetition is not
    // ignored.
    QVERIFY(!a->getFrame(5, 1, 4));
    QCOMPARE(frameNames(a->getFramesBySlot(5)), (QStringList{"OddCycle", "EvenCycle"}));
    QVERIFY(a->getFramesBySlot(9).isEmpty());

    const FBFrame *brake = a->getFrame(1, 0, 1);
    // Sent in every cycle: 5000 macroticks of 1 us are 5 ms.
    QCOMPARE(brake->period, 5u);
    QCOMPARE(brake->triggering, quint8(1));
    QCOMPARE(brake->sendFlag, quint8(1));
    QCOMPARE(a->getFrame(5, 0, 2)->sendFlag, quint8(1));
    QCOMPARE(m_fibex->getChannelByName("Channel_B")->frames.first()->sendFlag, quint8(0));
    QCOMPARE(m_fibex->getChannelByName("Channel_B")->frames.first()->cycleRepetition, qint16(4));
    QCOMPARE(brake->signalList.size(), 5);
    QCOMPARE(brake->signalList.first()->name(), QStringLiteral("BrakePressure"));

    QCOMPARE(a->nodes.size(), 2);
    const FBEcu *ecu = m_fibex->getNodeByName("BrakeECU", "Channel_A");
    QVERIFY(ecu);
    QCOMPARE(frameNames(ecu->outputFrames), (QStringList{"BrakeStatus", "OddCycle"}));
    QCOMPARE(frameNames(ecu->inputFrames), (QStringList{"EvenCycle"}));
    // Nodes are looked up per channel: BrakeECU exists, but not on Channel_B.
    QVERIFY(!m_fibex->getNodeByName("BrakeECU", "Channel_B"));
    QVERIFY(!m_fibex->getNodeByName("Nobody", "Channel_A"));

    const FBEcu *gateway = m_fibex->getNodeByName("Gateway", "Channel_A");
    QString summary;
    // The QDebug lives only for this statement, so the text is complete on the next line. It puts
    // a blank at the end, which trimmed() takes off.
    QDebug(&summary) << *gateway;
    QCOMPARE(summary.trimmed(), QStringLiteral("FBEcu: (name:Gateway,ifrmCount:1,ofrmCount:1,iPduCount:1)"));
}

void FibexTest::clusterAndNodeParameters()
{
    const FBCluster *cluster = m_fibex->getFirstCluster();
    QVERIFY(cluster);
    QCOMPARE(cluster->name(), QStringLiteral("Chassis"));
    QCOMPARE(cluster->channels.size(), 2);
    qulonglong value = 0;
    QVERIFY(cluster->parameter("gdStaticSlot", value));
    QCOMPARE(value, 300ull);
    QVERIFY(cluster->parameter("gColdstartAttempts", value));
    QCOMPARE(value, 8ull);
    QVERIFY(cluster->hasWakeUp);
    QVERIFY(cluster->parameter("gdWakeupSymbolRxWindow", value));
    QCOMPARE(value, 301ull);
    QVERIFY(cluster->parameter("gdWakeupSymbolTxLow", value));
    // Other wakeup parameters are there, so a missing one has to be reported by itself and not by
    // way of hasWakeUp.
    QVERIFY(!cluster->parameter("gdWakeupSymbolTxIdle", value)); // absent on its own
    QVERIFY(!cluster->parameter("gdCASRxLowMax", value));

    const FBEcu *ecu = m_fibex->getNodeByName("BrakeECU", "Channel_A");
    QCOMPARE(ecu->controllers.size(), 1);
    const FBController *controller = ecu->controllers.first();
    QCOMPARE(controller->keySlotUsage, int(FBController::Sync));
    QVERIFY(controller->parameter("pdListenTimeout", value));
    QCOMPARE(value, 640064ull);
    QVERIFY(controller->parameter("pDelayCompensation_A", value));
    QCOMPARE(value, 3ull);
    QVERIFY(controller->parameter("pAllowHaltDueToClock", value));
    QCOMPARE(value, 1ull);
    QVERIFY(controller->parameter("pKeySlotId", value));
    QCOMPARE(value, 1ull);
    QCOMPARE(ecu->connectors.size(), 1);
    QCOMPARE(ecu->connectors.first()->wakeUpChannel, quint8(1));
    // Compares pointers: the connector must refer to the very controller object in the node's
    // list, not to an equal copy.
    QCOMPARE(ecu->connectors.first()->controller, controller);

    const FBEcu *gateway = m_fibex->getNodeByName("Gateway", "Channel_A");
    // A node may have a connector without any controller; reading its wakeup channel must still
    // work.
    QVERIFY(gateway->controllers.isEmpty());
    QCOMPARE(gateway->connectors.first()->wakeUpChannel, quint8(0));
}

void FibexTest::decode_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<double>("physical");
    QTest::addColumn<QString>("description");

    // Pressure 0x03F2 = 1010 -> (-10 + 1010) / 10 = 100 bar; yaw: 12 bits
    // big-endian ending in bit 0 of byte 3 = 0xFFF -> -1 -> -0.25.
    const QByteArray brake = "F2030FFF05000781";
    QTest::newRow("linear rational") << "BrakeStatus" << "BrakePressure" << brake << quint64(1010) << 100.0 << "";
    // The raw value is the bare 12-bit pattern, 4095, not -1. The sign comes in only with the
    // physical value: -1 * 0.25 = -0.25.
    QTest::newRow("big-endian signed") << "BrakeStatus" << "YawRate" << brake << quint64(0xFFF) << -0.25 << "";
    QTest::newRow("text table range") << "BrakeStatus" << "BrakeState" << brake << quint64(5) << 5.0 << "Fault";
    QTest::newRow("counter") << "BrakeStatus" << "BrakeCntr" << brake << quint64(7) << 7.0 << "";
    // The one bit set is bit 0 of byte 4, where BrakeState starts.
    QTest::newRow("text table value") << "BrakeStatus" << "BrakeState" << QByteArray("0000000001000000") << quint64(1) << 1.0 << "Applied";
    // Bytes 2 and 3 are 07 10, giving 0x710 = 1808. The sign bit 0x800 is clear, so the value is
    // 1808 * 0.25 = 452.
    QTest::newRow("big-endian positive") << "BrakeStatus" << "YawRate" << QByteArray("0000071000000000") << quint64(0x710) << 452.0 << "";
    // Bytes 8 to 11 are 00 00 C0 3F, lowest byte first: 0x3FC00000, the IEEE pattern of 1.5.
    QTest::newRow("float in a pdu") << "OddCycle" << "Temperature" << QByteArray("00000000000000000000C03F00000000") << quint64(0x3FC00000) << 1.5 << "";
}

// Takes the same payload through the separate ways to a value, raw and scaled, directly as a
// double, and as texts, which must agree.
void FibexTest::decode()
{
    QFETCH(QString, frame);
    QFETCH(QString, name);
    QFETCH(QByteArray, payload);
    QFETCH(quint64, raw);
    QFETCH(double, physical);
    QFETCH(QString, description);

    const FBSignal *s = signal(frame, name);
    QVERIFY(s);
    const std::vector<uchar> data = bytes(payload);
    QCOMPARE(quint64(s->decode(data.data())), raw);
    QCOMPARE(s->rawToPhysicalValue(double(s->decode(data.data()))), physical);
    double value = 0;
    QVERIFY(s->processAsDouble(data.data(), value));
    QCOMPARE(value, physical);
    QString text, desc;
    // True only if the value has a description. The number in text is filled in either way, as the
    // last check holds for rows without one too.
    QCOMPARE(s->getTextValues(data.data(), text, desc), !description.isEmpty());
    QCOMPARE(desc, description);
    QCOMPARE(text.toDouble(), physical);
}

// For every signal of the frame, encodes a value into a payload and checks that it reads back and
// that the bits around it stay as they were.
void FibexTest::encodeKeepsOtherBits()
{
    for (const FBSignal *s : m_fibex->getChannelByName("Channel_A")->getFrame(1, 0, 1)->signalList) {
        // Cuts the pattern to the signal's length, for 12 bits to 0xA5A. The shift needs a length
        // below 64, which holds here as several signals share 8 bytes.
        const quint64 raw = 0x5A5A5A5Aull & ((1ull << s->bitLength()) - 1);
        std::vector<uchar> mask(8, 0);
        // All ones written into an empty payload mark the bits that belong to the signal.
        s->encode(mask.data(), ~0ull);
        // Both fills are needed: zeros show foreign bits wrongly set, ones show foreign bits
        // wrongly cleared.
        for (uchar fill : {uchar(0x00), uchar(0xFF)}) {
            std::vector<uchar> data(8, fill);
            s->encode(data.data(), raw);
            QCOMPARE(quint64(s->decode(data.data())), raw);
            for (int i = 0; i < 8; ++i)
                QCOMPARE(uchar(data[size_t(i)] & ~mask[size_t(i)]), uchar(fill & ~mask[size_t(i)]));
        }
    }
}

void FibexTest::valuesGiveThePayloadBits_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("physical"); // the value is physical, else raw
    QTest::addColumn<double>("value");
    QTest::addColumn<quint64>("bits");

    // BrakePressure: (-10 + raw) / 10, 16 bits unsigned.
    QTest::newRow("scaledInteger") << "BrakeStatus" << "BrakePressure" << true << 100.0 << quint64(1010);
    // 16 bits hold at most 65535, so 70000 becomes 0xFFFF instead of wrapping round to 4464.
    QTest::newRow("unsignedBeyondTheBitsHeldAtTheTop")
        << "BrakeStatus" << "BrakePressure" << false << 70000.0 << quint64(0xFFFF);
    QTest::newRow("unsignedBelowZeroHeldAtZero") << "BrakeStatus" << "BrakePressure" << false << -3.0 << quint64(0);
    // YawRate: 12 bits signed, 0.25 per bit.
    QTest::newRow("halfStepRoundsAwayFromZero") << "BrakeStatus" << "YawRate" << true << -0.125 << ~quint64(0);
    // 1000 / 0.25 = 4000 is above 2047, the most that 12 signed bits hold, so 0x7FF comes out.
    QTest::newRow("signedBeyondTheBitsHeldAtTheTop") << "BrakeStatus" << "YawRate" << true << 1000.0 << quint64(0x7FF);
    // Held at -2048. The sign fills all 64 bits above the signal's 12, hence the leading F digits.
    QTest::newRow("signedBeyondTheBitsHeldAtTheBottom")
        << "BrakeStatus" << "YawRate" << true << -1000.0 << quint64(0xFFFFFFFFFFFFF800ull);
    // Raw 4095 is above 2047 but still fits in 12 bits, so it is taken as the pattern 0xFFF, which
    // is -1, and not held at the top.
    QTest::newRow("signedPatternIsItsValue") << "BrakeStatus" << "YawRate" << false << 4095.0 << ~quint64(0);
    // Temperature: a 32-bit IEEE float.
    QTest::newRow("floatIsTheIeeePattern") << "OddCycle" << "Temperature" << true << 0.1 << quint64(0x3DCCCCCD);
    // 1069547520 is 0x3FC00000: a whole number given as raw is the pattern itself. In the next row
    // 1.5 can't be a pattern and is converted as a number.
    QTest::newRow("floatRawPatternIsThePattern")
        << "OddCycle" << "Temperature" << false << 1069547520.0 << quint64(0x3FC00000);
    QTest::newRow("floatRawNumberIsItsPattern") << "OddCycle" << "Temperature" << false << 1.5 << quint64(0x3FC00000);
}

// After the direct check, goes from bits to the physical value and back. That comparison looks
// only at the signal's own bits; its mask starts from 2 shifted by length - 1, as shifting 1 by
// the length would be undefined for 64 bits. For 12 bits it is 0xFFF.
void FibexTest::valuesGiveThePayloadBits()
{
    QFETCH(QString, frame);
    QFETCH(QString, name);
    QFETCH(bool, physical);
    QFETCH(double, value);
    QFETCH(quint64, bits);
    const FBSignal *s = signal(frame, name);
    QVERIFY(s);
    QCOMPARE(quint64(physical ? s->bitsOfPhysical(value) : s->bitsOfRaw(value)), bits);
    // The payload's bits decode to the value they carry, and give the same bits again.
    QCOMPARE(quint64(s->bitsOfPhysical(s->physicalOfBits(bits))) & ((quint64(2) << (s->bitLength() - 1)) - 1),
             bits & ((quint64(2) << (s->bitLength() - 1)) - 1));
}

void FibexTest::signalDetails()
{
    // Not const, unlike the signals below, because the end of the test writes to it.
    FBSignal *pressure = signal("BrakeStatus", "BrakePressure");
    QCOMPARE(pressure->unit, QStringLiteral("bar"));
    QCOMPARE(pressure->minimumPhyValue(false), -10.0);
    QCOMPARE(pressure->maximumPhyValue(false), 250.0);
    QCOMPARE(pressure->maximumRawValue(), 65535.0);
    QCOMPARE(pressure->description(), QStringLiteral("Pressure in the master cylinder"));
    double value = 0;
    QVERIFY(pressure->getDefaultValue(value));
    QCOMPARE(value, 100.0);
    // The default is a raw value: 100 goes into the payload as it is, while 100 bar would be the
    // bits 1010.
    QCOMPARE(quint64(pressure->defaultBits()), quint64(100));
    QCOMPARE(pressure->physicalToRawValue(100), 1010.0);
    QCOMPARE(pressure->physicalToRawValue(0.3), 13.0); // 12.999... rounds, not truncates

    const FBSignal *yaw = signal("BrakeStatus", "YawRate");
    QCOMPARE(yaw->unit, QString::fromUtf8("°/s"));
    // Without a default the call gives false and also sets the value to 0, clearing the 100 left
    // from above.
    QVERIFY(!yaw->getDefaultValue(value));
    QCOMPARE(value, 0.0);
    QCOMPARE(quint64(yaw->defaultBits()), quint64(0));
    // A 32-bit float holds about 3.4e38: its range is no wider.
    const FBSignal *temperature = signal("OddCycle", "Temperature");
    QCOMPARE(temperature->maximumPhyValue(true), double(std::numeric_limits<float>::max()));
    QCOMPARE(temperature->minimum, -double(std::numeric_limits<float>::max()));
    // Twelve signed bits hold -2048 to 2047; times 0.25 that is -512 to 511.75.
    QCOMPARE(yaw->minimum, -512.0); // no limits in the file: what the bits allow
    QCOMPARE(yaw->maximum, 511.75);
    // The raw value here is the signed number -1, whereas decode() gives the pattern 0xFFF for the
    // same bits.
    QCOMPARE(yaw->physicalToRawValue(-0.25), -1.0);

    const FBSignal *state = signal("BrakeStatus", "BrakeState");
    QCOMPARE(state->getValueDescriptionTextAll(), (QStringList{"Released", "Applied", "Fault"}));
    // 6 lies in the same range as 5, so both read Fault; 3 lies in no range and gives an empty
    // text.
    QCOMPARE(state->getValueDescriptionText(6), QStringLiteral("Fault"));
    QCOMPARE(state->getValueDescriptionText(3), QString());
    QVERIFY(state->getValueDescriptionValue("Applied", value));
    QCOMPARE(value, 1.0);
    // Descriptions are matched with regard to upper and lower case.
    QVERIFY(!state->getValueDescriptionValue("applied", value));

    const FBSignal *counter = signal("BrakeStatus", "BrakeCntr");
    const FBSignal *checksum = signal("BrakeStatus", "BrakeChks");
    QVERIFY(counter->isSignalType(FBSignal::TypeCounter));
    QVERIFY(checksum->isSignalType(FBSignal::TypeChecksum));
    QVERIFY(pressure->isSignalType(FBSignal::TypeData));
    QCOMPARE(checksum->dataIds(), QStringList{"0x1A2"});
    QVERIFY(checksum->signalGroup());
    QCOMPARE(checksum->signalGroup()->signalNames,
             (QStringList{"BrakePressure", "BrakeState", "BrakeCntr", "BrakeChks"}));
    QVERIFY(!yaw->signalGroup());

    // The program keeps the current values in the signal objects.
    pressure->currentRawValue = 42;
    // A new lookup gives the same object, so the value set through the first pointer is seen.
    QCOMPARE(signal("BrakeStatus", "BrakePressure")->currentRawValue, 42.0);
}

// With the payload's size given, a signal beyond its end must be refused without a read or write
// past the buffer.
void FibexTest::shortPayload()
{
    const FBSignal *state = signal("BrakeStatus", "BrakeState");
    const std::vector<uchar> data = bytes("F203");
    // Starts at 1 so that the 0 below shows the failed call has set it.
    double value = 1;
    QVERIFY(!state->processAsDouble(data.data(), int(data.size()), value));
    QCOMPARE(value, 0.0);
    QCOMPARE(quint64(state->decode(data.data(), int(data.size()))), quint64(0));
    QString text, desc;
    QVERIFY(!state->getTextValues(data.data(), int(data.size()), text, desc));
    std::vector<uchar> out(data);
    state->encode(out.data(), int(out.size()), 7);
    QCOMPARE(out, data);
    // BrakePressure lies wholly in the two bytes there are, F2 03, so the short payload doesn't
    // stop it from being read.
    QVERIFY(signal("BrakeStatus", "BrakePressure")->processAsDouble(data.data(), int(data.size()), value));
    QCOMPARE(value, 100.0);
}

// Each row swaps one piece of the good file for a bad one and names a part of the error expected.
// The pieces must match the data file byte for byte.
void FibexTest::malformed_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("error");
    QTest::newRow("not xml") << QByteArray("<fx:FIBEX") << QByteArray("<fx:FIBEX <") << "line 2";
    // Only the opening tag changes, so the closing one no longer matches. The error asked for is
    // still about the root, which must thus be judged before the end is read.
    QTest::newRow("wrong root") << QByteArray("fx:FIBEX") << QByteArray("fx:OTHER") << "not a FIBEX file";
    // The entity is not used anywhere; the document type alone is enough to be refused.
    QTest::newRow("dtd") << QByteArray("<fx:FIBEX") << QByteArray("<!DOCTYPE x [<!ENTITY a \"aaaa\">]>\n<fx:FIBEX")
                         << "document type";
    QTest::newRow("bit length 65") << QByteArray("<ho:BIT-LENGTH>16</ho:BIT-LENGTH>")
                                   << QByteArray("<ho:BIT-LENGTH>65</ho:BIT-LENGTH>") << "CODED-TYPE";
    // The frame has 64 bits. Moved from bit 56 to 60, the checksum would run past the end.
    QTest::newRow("signal beyond frame") << QByteArray("<fx:BIT-POSITION>56</fx:BIT-POSITION>")
                                         << QByteArray("<fx:BIT-POSITION>60</fx:BIT-POSITION>")
                                         << "SIGNAL-INSTANCE \"SI5\": signal BrakeChks";
    // The position is that of the lowest bit in big-endian order. From bit 2 of byte 0 six of the
    // 12 bits fit, and the other six would lie before the payload.
    QTest::newRow("big-endian before byte 0") << QByteArray("<fx:BIT-POSITION>24</fx:BIT-POSITION>")
                                              << QByteArray("<fx:BIT-POSITION>2</fx:BIT-POSITION>")
                                              << "does not fit";
    QTest::newRow("frame of 300 bytes") << QByteArray("<fx:BYTE-LENGTH>16</fx:BYTE-LENGTH>")
                                        << QByteArray("<fx:BYTE-LENGTH>300</fx:BYTE-LENGTH>") << "300 out of range";
    QTest::newRow("missing frame") << QByteArray("ID-REF=\"FR_EVEN\"") << QByteArray("ID-REF=\"FR_NONE\"")
                                   << "FRAME-TRIGGERING \"FT3\": refers to no frame";
    QTest::newRow("missing coding") << QByteArray("ID-REF=\"COD_FLOAT\"") << QByteArray("ID-REF=\"COD_X\"")
                                    << "refers to no coding";
    QTest::newRow("bad slot") << QByteArray("<fx:SLOT-ID>1</fx:SLOT-ID>") << QByteArray("<fx:SLOT-ID>x1</fx:SLOT-ID>")
                              << "not a whole number";
    QTest::newRow("repetition 0") << QByteArray("<fx:CYCLE-REPETITION>4</fx:CYCLE-REPETITION>")
                                  << QByteArray("<fx:CYCLE-REPETITION>0</fx:CYCLE-REPETITION>") << "cycle repetition 0";
    // The 10 divides the pressure; with 0 the physical value would be a division by zero.
    QTest::newRow("zero denominator") << QByteArray("<ho:V>10</ho:V>") << QByteArray("<ho:V>0</ho:V>") << "denominator is 0";
}

void FibexTest::malformed()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, error);
    QByteArray text = fixture();
    // Keeps a row from going stale: if the data file no longer had the piece, the good text would
    // be loaded unchanged.
    QVERIFY(text.contains(from));
    // Replaces the first place only, so a piece that occurs more than once damages one element.
    text.replace(text.indexOf(from), from.size(), to);
    QTemporaryDir dir;
    File file;
    QVERIFY(!loadText(file, text, dir));
    QVERIFY2(file.errorString().contains(error), qPrintable(file.errorString()));
    QVERIFY(file.errorString().contains(QLatin1String("line ")));
    // A failed load leaves no half-built model behind.
    QVERIFY(!file.fibex());
}

void FibexTest::truncatedFileNeverCrashes()
{
    const QByteArray full = fixture();
    QTemporaryDir dir;
    // Starts with an empty file and cuts at every 97th byte, so the ends fall inside tags, names
    // and values alike. The whole file is left out, as it would load.
    for (int n = 0; n < full.size(); n += 97) {
        // A new File for each cut, so no error or model of the previous one can stand in for this
        // one.
        File file;
        QVERIFY(!loadText(file, full.left(n), dir));
        QVERIFY(!file.errorString().isEmpty());
    }
    // A path that doesn't exist must fail in the same way, with an error text.
    File missing;
    QVERIFY(!missing.load(dir.filePath(QStringLiteral("none.xml"))));
    QVERIFY(!missing.errorString().isEmpty());
}

CORVANE_TEST_CLASS(FibexTest);
#include "tst_fibex.moc"
