/*
 * Exercises the Vector::DBC reader and DBCHelper through Qt Test. One network file is loaded
 * before the other tests and stays shared by those that look up messages and signals; the
 * attribute, truncation and missing-file tests load File objects of their own from text written to
 * a temporary folder. Signals are checked in both directions, from payload bytes to raw, physical
 * and text values and back to bits, including payloads that are too short. Attribute containers
 * are compared step by step with plain std::map models under random but seeded operations. The
 * last test runs random frames through python3-canmatrix as well and compares the two decoders
 * signal by signal.
 */
#include "peertools.h"
#include "testregistry.h"

#include <DBCHelper.h>
#include <Vector/DBC.h>

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <map>
#include <vector>

using namespace Vector::DBC;

namespace {

// Payloads on the heap at exactly their length, so that the sanitizer sees
// any read or write past them.
std::vector<uchar> bytes(const QByteArray &hex)
{
    // fromHex takes two digits for a byte, so payloads written as several adjacent string literals
    // are joined first and may be split in mid-byte: 29 digits and "4C0" make 32 digits, 16 bytes.
    const QByteArray raw = QByteArray::fromHex(hex);
    return std::vector<uchar>(raw.begin(), raw.end());
}

// The tolerance is relative for large numbers and absolute below 1: near 2500 a difference of
// 2.5e-6 passes, near 0.001 one of 1e-9. Two infinities or two NaNs never compare as equal here,
// because their difference is NaN; such values have to be compared as text.
bool sameValue(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * qMax(1.0, qMax(std::fabs(a), std::fabs(b)));
}

// Gives the status of File::load, or -1 when the text could not be written at all. Every call in
// the same folder overwrites the same test.dbc, so a File has to be loaded before the next text is
// written.
int loadText(File &file, const QByteArray &text, QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("test.dbc"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    out.write(text);
    // Closing flushes the buffered bytes; without it load could read a file that is still empty or
    // cut short.
    out.close();
    return file.load(path);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase, and calls a
// slot ending in _data first to get the rows for its namesake. A new test needs its declaration
// here to be run.
class DbcTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void model();
    void decode_data();
    void decode();
    void nonFiniteValuesAsText_data();
    void nonFiniteValuesAsText();
    void encodeKeepsOtherBits_data();
    void encodeKeepsOtherBits();
    void conversions();
    void payloadBitsOfAPhysicalValue_data();
    void payloadBitsOfAPhysicalValue();
    void helper();
    void attributeValuesAsLastSet_data();
    void attributeValuesAsLastSet();
    void attributeValuesCopiedAndChangedApart_data();
    void attributeValuesCopiedAndChangedApart();
    void shortPayload();
    void truncatedFileNeverCrashes();
    void crossCheckWithCanmatrix();

private:
    // Loaded once and then only read by the tests; a test that changed it would alter what the
    // later ones see.
    File m_file;
    // Points into m_file, so it is valid as long as the fixture and must not be deleted.
    const Network *m_net = nullptr;
    // Null when the message or the signal is missing; several tests use the result without
    // checking, so a renamed signal in the data file would crash them. The extended message is
    // asked for as 0x18FEF1FE, without bit 31, and the tests count on the lookup finding it
    // although the flag is false.
    const Signal *signal(unsigned id, const QString &name) const
    {
        const Message *m = m_net->findMsgByID(id, false);
        return m ? m->findSignalByName(name) : nullptr;
    }
};

void DbcTest::initTestCase()
{
    // A failure here makes Qt Test skip all other test functions, so none of them runs with m_net
    // still null.
    QCOMPARE(m_file.load(CorvaneTest::dataPath(QStringLiteral("network.dbc"))), 0);
    m_net = &m_file.network;
}

void DbcTest::model()
{
    QCOMPARE(m_net->version, QStringLiteral("1.2"));
    QCOMPARE(m_net->name, QStringLiteral("Powertrain"));
    QCOMPARE(m_net->comment, QStringLiteral("Test network"));
    QVERIFY(m_net->newSymbols.contains(QStringLiteral("SG_MUL_VAL_")));
    QCOMPARE(m_net->bitTiming.baudrate, 500u);
    QCOMPARE(m_net->bitTiming.btr2, 34u);
    // The expected keys stand in ascending order, not in the order of the file. In the message
    // list further down the extended frame comes last because bit 31 makes its key the largest.
    QCOMPARE(m_net->nodes.keys(), (QStringList{"Dash", "Engine", "Gateway"}));
    QCOMPARE(m_net->nodes.value("Engine").comment, QStringLiteral("Engine controller"));
    QCOMPARE(m_net->valueTables.value("OnOff").value(1), QStringLiteral("On"));
    QCOMPARE(m_net->messages.keys(), (QList<unsigned>{0x100, 0x200, 0x300, 0x98FEF1FE}));

    const Message *engine = m_net->findMsgByID(0x100, false);
    QVERIFY(engine);
    QCOMPARE(engine->name, QStringLiteral("EngineData"));
    QCOMPARE(engine->size, 8u);
    QCOMPARE(engine->transmitter, QStringLiteral("Engine"));
    QCOMPARE(engine->transmitters, (QStringList{"Engine", "Gateway"}));
    QCOMPARE(engine->comment, QStringLiteral("Engine values"));
    QCOMPARE(engine->signalMap.keys(),
             (QStringList{"Checksum", "CoolantTemp", "EngineSpeed", "Flags", "Gear", "Torque"}));
    const Signal *speed = engine->findSignalByName("EngineSpeed");
    QVERIFY(speed);
    QCOMPARE(speed->unit, QStringLiteral("rpm"));
    QCOMPARE(speed->receivers, (QStringList{"Dash", "Gateway"}));
    QCOMPARE(speed->comment, QStringLiteral("Crankshaft speed,\ntwo lines"));
    // The top of 16 unsigned bits at a factor of 0.25: 65535 * 0.25 = 16383.75.
    QCOMPARE(speed->maximum, 16383.75);
    const Signal *torque = engine->findSignalByName("Torque");
    QCOMPARE(torque->byteOrder, '0');
    QCOMPARE(torque->valueType, '-');
    // For Motorola order the start bit names the most significant bit: 39 is bit 7 of byte 4.
    // Twelve bits from there fill byte 4 and the upper half of byte 5, so the bytes 80 01 in the
    // decode rows give 0x800.
    QCOMPARE(torque->startBit, 39u);
    QCOMPARE(torque->bitSize, 12u);

    // The file carries bit 31 on extended identifiers; lookups take the
    // form as a flag.
    const Message *ext = m_net->findMsgByID(0x18FEF1FE, true);
    QVERIFY(ext);
    QVERIFY(ext->extended);
    QVERIFY(!m_net->findMsgByID(0x98FEF1FE, true));
    QVERIFY(!engine->extended);

    QCOMPARE(signal(0x200, "FloatVal")->extendedValueType, char(Signal::Float));
    QCOMPARE(signal(0x200, "DoubleVal")->extendedValueType, char(Signal::Double));
    QVERIFY(signal(0x300, "Mux")->isMultiplexorSwitch);
    QCOMPARE(signal(0x300, "ValueB")->multiplexerSwitchValue, 1u);
    QVERIFY(m_net->findNodeByName("Dash"));
    // DBC files write Vector__XXX where no real node is meant, so it must not turn up as one.
    QVERIFY(!m_net->findNodeByName("Vector__XXX"));
}

// The raw column is the bare bit pattern, without sign extension, also for signed signals; the
// sign shows only in the physical column. Torque 0x800 is -2048, times 0.5 gives -1024, and Ratio
// 0xFFFFFC18 is -1000, which gives -1.0.
void DbcTest::decode_data()
{
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<double>("physical");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("description");

    const QByteArray engine = "10272C0F80012A81";
    // Bytes 10 27 in Intel order are 0x2710 = 10000, times 0.25 gives 2500.
    QTest::newRow("intel unsigned scaled") << 0x100u << "EngineSpeed" << engine << quint64(10000) << 2500.0 << true << "";
    // Byte 2 is 0x2C = 44, and the offset of -40 makes it 4.
    QTest::newRow("intel signed offset") << 0x100u << "CoolantTemp" << engine << quint64(44) << 4.0 << true << "";
    QTest::newRow("intel nibble text") << 0x100u << "Gear" << engine << quint64(15) << 15.0 << true << "Invalid";
    QTest::newRow("motorola signed, negative text") << 0x100u << "Torque" << engine << quint64(0x800) << -1024.0 << true << "Error";
    QTest::newRow("motorola inside a byte") << 0x100u << "Flags" << engine << quint64(5) << 5.0 << true << "";
    QTest::newRow("motorola whole byte") << 0x100u << "Checksum" << engine << quint64(0x81) << 129.0 << true << "";
    QTest::newRow("motorola across bytes") << 0x18FEF1FEu << "Speed" << QByteArray("12340000" "18FCFFFF") << quint64(0x1234) << 46.6 << true << "";
    QTest::newRow("intel signed 32") << 0x18FEF1FEu << "Ratio" << QByteArray("12340000" "18FCFFFF") << quint64(0xFFFFFC18) << -1.0 << true << "";
    const QByteArray floats = "0000C03F000000000000000000000" "4C0";
    QTest::newRow("float") << 0x200u << "FloatVal" << floats << quint64(0x3FC00000) << 1.5 << true << "";
    QTest::newRow("double scaled") << 0x200u << "DoubleVal" << floats << quint64(0xC004000000000000ull) << -4.0 << true << "";
    QTest::newRow("mux switch") << 0x300u << "Mux" << QByteArray("0134120055020000") << quint64(1) << 1.0 << true << "";
    QTest::newRow("mux selected") << 0x300u << "ValueB" << QByteArray("0134120055020000") << quint64(0x1234) << 4660.0 << true << "";
    QTest::newRow("mux selected text") << 0x300u << "StateB" << QByteArray("0134120055020000") << quint64(2) << 2.0 << true << "Fault";
    // Page 1 is selected, so ValueA is inactive: the raw bits still read 0x1234, but the physical
    // value must be 0. The next row has the same bits with the switch at 0 and gives 4660 * 0.1 =
    // 466.
    QTest::newRow("mux not selected") << 0x300u << "ValueA" << QByteArray("0134120055020000") << quint64(0x1234) << 0.0 << false << "";
    QTest::newRow("mux other page") << 0x300u << "ValueA" << QByteArray("0034120055020000") << quint64(0x1234) << 466.0 << true << "";
    QTest::newRow("plain beside mux") << 0x300u << "Always" << QByteArray("0034120755020000") << quint64(7) << 7.0 << true << "";
}

void DbcTest::decode()
{
    QFETCH(unsigned, id);
    QFETCH(QString, name);
    QFETCH(QByteArray, payload);
    QFETCH(quint64, raw);
    QFETCH(double, physical);
    QFETCH(bool, active);
    QFETCH(QString, description);

    const Signal *s = signal(id, name);
    QVERIFY(s);
    const std::vector<uchar> data = bytes(payload);
    QCOMPARE(quint64(s->decode(data.data())), raw);
    // With the whole payload present, the form that takes a length must agree with the one that
    // trusts the caller for it.
    QCOMPARE(quint64(s->decode(data.data(), int(data.size()))), raw);
    // Starts at a value no row expects, so an inactive signal passes only if the call really
    // writes 0.
    double value = -1;
    QCOMPARE(s->processAsDouble(data.data(), value), active);
    QVERIFY(sameValue(value, physical));
    if (active) // the dispatcher's path: raw as double, then converted
        QVERIFY(sameValue(s->rawToPhysicalValue(double(s->decode(data.data()))), physical));
    QString text, desc;
    // True needs both an active signal and a value text for its raw value. An active value without
    // a text gives false but still fills in the number, which is checked below.
    QCOMPARE(s->getTextValues(data.data(), text, desc), active && !description.isEmpty());
    QCOMPARE(desc, description);
    if (active)
        QVERIFY(sameValue(text.toDouble(), physical));
}

// The bytes are little endian: 0000C07F is the float 0x7FC00000, a quiet NaN, and 0000807F is
// 0x7F800000, infinity. FloatVal takes the first four bytes and DoubleVal the last eight of the
// 16.
void DbcTest::nonFiniteValuesAsText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("float not a number") << "FloatVal" << QByteArray("0000C07F" "0000000000000000" "00000000") << "nan";
    QTest::newRow("float infinite") << "FloatVal" << QByteArray("0000807F" "0000000000000000" "00000000") << "inf";
    QTest::newRow("float minus infinite") << "FloatVal" << QByteArray("000080FF" "0000000000000000" "00000000") << "-inf";
    QTest::newRow("double infinite") << "DoubleVal" << QByteArray("00000000" "00000000" "000000000000F07F") << "inf";
    QTest::newRow("double minus infinite") << "DoubleVal" << QByteArray("00000000" "00000000" "000000000000F0FF") << "-inf";
    QTest::newRow("double not a number") << "DoubleVal" << QByteArray("00000000" "00000000" "000000000000F87F") << "nan";
}

// A trace cell of a float signal whose bits hold no finite number.
void DbcTest::nonFiniteValuesAsText()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    const Signal *s = signal(0x200, name);
    QVERIFY(s);
    const std::vector<uchar> data = bytes(payload);
    // processAsText puts a space between number and unit and keeps it when no unit follows, so the
    // expected text ends in one; getTextValues gives the number alone.
    QCOMPARE(s->processAsText(data.data()), text + QLatin1Char(' '));
    QString value, description;
    s->getTextValues(data.data(), int(data.size()), value, description);
    QCOMPARE(value, text);
}

// Each raw value has to fit the width of its signal, since it is compared whole with what decode
// returns.
void DbcTest::encodeKeepsOtherBits_data()
{
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("raw");
    QTest::newRow("intel 16") << 0x100u << "EngineSpeed" << quint64(0xBEEF);
    QTest::newRow("intel nibble") << 0x100u << "Gear" << quint64(0xA);
    QTest::newRow("motorola 12") << 0x100u << "Torque" << quint64(0xA5C);
    QTest::newRow("motorola 3") << 0x100u << "Flags" << quint64(2);
    QTest::newRow("motorola 16") << 0x18FEF1FEu << "Speed" << quint64(0x8001);
    QTest::newRow("intel 64") << 0x200u << "DoubleVal" << quint64(0x0123456789ABCDEFull);
    QTest::newRow("intel 2 in byte 5") << 0x300u << "StateB" << quint64(3);
}

void DbcTest::encodeKeepsOtherBits()
{
    QFETCH(unsigned, id);
    QFETCH(QString, name);
    QFETCH(quint64, raw);
    const Signal *s = signal(id, name);
    QVERIFY(s);
    // The buffers below must span the whole message, because the encode form used here takes no
    // length and relies on it.
    const int size = int(m_net->findMsgByID(id, false)->size);

    // Which bits belong to the signal: encode all ones into zeros.
    std::vector<uchar> mask(size_t(size), 0);
    // The value has more ones than any signal shorter than 64 bits can take, so this also checks
    // that the surplus is dropped: for Gear exactly 4 bits may be set.
    s->encode(mask.data(), ~0ull);
    int bitsSet = 0;
    for (uchar b : mask)
        bitsSet += qPopulationCount(b);
    QCOMPARE(bitsSet, int(s->bitSize));

    // Zeros reveal bits set by mistake and ones reveal bits cleared by mistake or old bits left in
    // place; 0x5A mixes both.
    for (uchar fill : {uchar(0x00), uchar(0xFF), uchar(0x5A)}) {
        std::vector<uchar> data(size_t(size), fill);
        s->encode(data.data(), raw);
        QCOMPARE(quint64(s->decode(data.data())), raw);
        // Compares only the bits outside the signal. Gear 0xA written into 0xFF gives 0xFA; under
        // the mask 0x0F both sides reduce to 0xF0.
        for (int i = 0; i < size; ++i)
            QCOMPARE(uchar(data[size_t(i)] & ~mask[size_t(i)]), uchar(fill & ~mask[size_t(i)]));
    }
}

// Raw values travel as doubles here. A signed signal accepts either its bit pattern or the number
// already signed, while the way back always yields the signed number.
void DbcTest::conversions()
{
    const Signal *torque = signal(0x100, "Torque"); // 12 bits signed, factor 0.5
    // 0x800 is 2048, above the signed top of 2047, so it is taken as 2048 - 4096 = -2048 and gives
    // -1024.
    QCOMPARE(torque->rawToPhysicalValue(0x800), -1024.0); // bit pattern
    QCOMPARE(torque->rawToPhysicalValue(-2048), -1024.0); // already signed
    QCOMPARE(torque->rawToPhysicalValue(0x7FF), 1023.5);
    QCOMPARE(torque->physicalToRawValue(-0.5), -1.0);
    QCOMPARE(torque->minimumRawValue(), -2048.0);
    QCOMPARE(torque->maximumRawValue(), 2047.0);
    QCOMPARE(torque->minimumPhyValue(false), -1024.0);

    // 12.3 / 0.1 is 122.99999999999999 in doubles; the raw value must be 123
    // for callers that truncate it.
    const Signal *valueA = signal(0x300, "ValueA");
    QCOMPARE(valueA->physicalToRawValue(12.3), 123.0);
    QCOMPARE(valueA->physicalToRawValue(valueA->rawToPhysicalValue(4660)), 4660.0);

    const Signal *coolant = signal(0x100, "CoolantTemp");
    // The raw result is the signed number -10, not its 8-bit pattern 246; the next line shows that
    // 246 is still accepted as input and means the same.
    QCOMPARE(coolant->physicalToRawValue(-50), -10.0);
    QCOMPARE(coolant->rawToPhysicalValue(246), -50.0);

    const Signal *f = signal(0x200, "FloatVal");
    // For a float signal the raw value is the IEEE bit pattern read as an integer, not the number
    // 1.5. A 32-bit pattern fits a double exactly, so nothing is lost on the way.
    QCOMPARE(f->physicalToRawValue(1.5), double(0x3FC00000));
    QCOMPARE(f->rawToPhysicalValue(double(0x3FC00000)), 1.5);
    const Signal *d = signal(0x200, "DoubleVal");
    // The limit is that of double itself; applying the signal's factor of 2 to it would overflow
    // to infinity.
    QCOMPARE(d->maximumPhyValue(false), std::numeric_limits<double>::max());

    // An unscaled range ([0|0]) comes from the bits.
    const Signal *gear = signal(0x100, "Gear");
    // Four unsigned bits reach from 0 to 15.
    QCOMPARE(gear->maximumPhyValue(true), 15.0);
    QCOMPARE(signal(0x300, "Mux")->minimumPhyValue(false), 0.0);

    const std::vector<uchar> data = bytes("10272C0F80012A81");
    QCOMPARE(signal(0x100, "EngineSpeed")->processAsText(data.data()), QStringLiteral("2500 rpm"));
}

// Expected bits of signed signals are sign-extended to 64 bits, unlike the raw column of the
// decode rows: quint64(-2048) is 0xFFFFFFFFFFFFF800, not 0x800.
void DbcTest::payloadBitsOfAPhysicalValue_data()
{
    QTest::addColumn<uint>("message");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("physical");
    QTest::addColumn<quint64>("bits");
    // Gear 24|4@1+: the bits hold 0 to 15; a value beyond never wraps.
    QTest::newRow("aboveTheBitsHoldsTheirTop") << 0x100u << "Gear" << 20.0 << quint64(15);
    QTest::newRow("belowTheBitsHoldsTheirBottom") << 0x100u << "Gear" << -3.0 << quint64(0);
    // Torque 12 bits signed, factor 0.5: -2048 to 2047 raw, two's complement.
    QTest::newRow("signedBelowTheBitsHoldsTheirBottom") << 0x100u << "Torque" << -5000.0 << quint64(-2048);
    // 5000 / 0.5 is 10000, far beyond 12 bits, and is held at 2047.
    QTest::newRow("signedAboveTheBitsHoldsTheirTop") << 0x100u << "Torque" << 5000.0 << quint64(2047);
    // 0.25 / 0.5 is exactly 0.5 and goes to 1, just as -0.5 goes to -1 in the next row.
    QTest::newRow("halfStepRoundsAwayFromZero") << 0x100u << "Torque" << 0.25 << quint64(1);
    QTest::newRow("negativeHalfStepRoundsAwayFromZero") << 0x100u << "Torque" << -0.25 << quint64(-1);
    // DoubleVal (2,1): (3.2 - 1) / 2 as an IEEE double, every bit of it.
    QTest::newRow("doubleKeepsEveryBit") << 0x200u << "DoubleVal" << 3.2 << quint64(0x3FF199999999999Aull);
    QTest::newRow("floatIsTheSingleFloatPattern") << 0x200u << "FloatVal" << 1.1 << quint64(0x3F8CCCCD);
}

// The second route, through a raw value held in a double, is compared for integer signals only. A
// double has 53 significant bits and could not carry a pattern such as 0x3FF199999999999A
// unchanged.
void DbcTest::payloadBitsOfAPhysicalValue()
{
    QFETCH(uint, message);
    QFETCH(QString, name);
    QFETCH(double, physical);
    QFETCH(quint64, bits);
    const Signal *s = signal(message, name);
    QVERIFY(s);
    QCOMPARE(quint64(s->bitsOfPhysical(physical)), bits);
    // The raw value the tables keep for an integer signal gives the same bits.
    if (s->extendedValueType == Signal::Integer)
        QCOMPARE(quint64(s->bitsOfRaw(s->physicalToRawValue(physical))), bits);
}

void DbcTest::helper()
{
    Network *net = &m_file.network;
    const Message *engine = net->findMsgByID(0x100, false);
    const Message *floats = net->findMsgByID(0x200, false);
    const Message *muxed = net->findMsgByID(0x300, false);
    const Message *ext = net->findMsgByID(0x18FEF1FE, true);

    QVERIFY(DBCHelper::isMessageForamtFD(floats, net));
    QVERIFY(!DBCHelper::isMessageForamtFD(engine, net));
    QVERIFY(!DBCHelper::isMessageForamtFD(ext, net));
    // A null message is answered with false, so callers need not check it first.
    QVERIFY(!DBCHelper::isMessageForamtFD(nullptr, net));

    const uchar zeros[8] = {};
    // The 1 in byte 0 sets the multiplexer switch of Muxed. That turns its cycle time from 500 to
    // 10, while EngineData and the extended frame are asked with zeros only.
    const uchar active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    QCOMPARE(DBCHelper::getMessageCycleTime(engine, net, zeros), 100);
    // 0 stands for no cycle time, and likewise for no delay time below.
    QCOMPARE(DBCHelper::getMessageCycleTime(ext, net, zeros), 0);
    QCOMPARE(DBCHelper::getMessageCycleTime(muxed, net, zeros), 500);
    QCOMPARE(DBCHelper::getMessageCycleTime(muxed, net, active), 10);
    // Without a payload the time is the same as for one of zeros.
    QCOMPARE(DBCHelper::getMessageCycleTime(muxed, net, nullptr), 500);
    QCOMPARE(DBCHelper::getMessageDelayTime(engine, net), 20);
    QCOMPARE(DBCHelper::getMessageDelayTime(muxed, net), 0);

    bool ok = false;
    // Default values come back as physical values, and the optional flag tells whether one was
    // found.
    QCOMPARE(DBCHelper::getDefaultSignalValue(signal(0x100, "EngineSpeed"), net, &ok), 3200.0);
    QVERIFY(ok);
    QCOMPARE(DBCHelper::getDefaultSignalValue(signal(0x100, "Torque"), net), -4.0);
    QCOMPARE(DBCHelper::getDefaultSignalValue(signal(0x100, "Gear"), net, &ok), 0.0);
    QVERIFY(ok); // the network's default
    // A network without attributes gives 0 as well, so only the flag tells a missing default from
    // a default of 0.
    Network bare;
    QCOMPARE(DBCHelper::getDefaultSignalValue(signal(0x100, "Gear"), &bare, &ok), 0.0);
    QVERIFY(!ok);

    const Signal *gear = signal(0x100, "Gear");
    // The texts are listed by ascending raw value and the gaps are left out: "Invalid" is fourth
    // in the list although its key is 15.
    QCOMPARE(DBCHelper::getSignalDescriptionValues(gear),
             (QStringList{"Neutral", "First", "Second", "Invalid"}));
    QCOMPARE(DBCHelper::getSignalDescriptionValue(gear, 2), QStringLiteral("Second"));
    // Looks up the key, not the position: no text belongs to key 3, so the result is a null
    // string, even though the list has a fourth entry.
    QCOMPARE(DBCHelper::getSignalDescriptionValue(gear, 3), QString());
    QCOMPARE(DBCHelper::getSignalDescriptionKey(gear, "Invalid"), 15ll);
    // The comparison is case-sensitive, and -1 means not found.
    QCOMPARE(DBCHelper::getSignalDescriptionKey(gear, "invalid"), -1ll);
    QCOMPARE(DBCHelper::getSignalDescriptionPairs(gear).at(3), qMakePair(15u, QStringLiteral("Invalid")));
    // The key of a negative value is its unextended bit pattern: 0x800 for the raw value -2048.
    QCOMPARE(DBCHelper::getSignalDescriptionValue(signal(0x100, "Torque"), 0x800), QStringLiteral("Error"));

    auto names = [](const QList<Message *> &list) {
        QStringList n;
        for (const Message *m : list)
            n << m->name;
        return n;
    };
    // EngineData is listed although its main transmitter is Engine, because Gateway is among its
    // further transmitters. As Gateway also receives one of its signals, the message shows up in
    // the receive list below too.
    QCOMPARE(names(DBCHelper::getTxMessages4Node("Gateway", net)),
             (QStringList{"EngineData", "Floats", "ExtendedFrame"}));
    QCOMPARE(names(DBCHelper::getRxMessages4Node("Dash", net)),
             (QStringList{"EngineData", "Floats", "ExtendedFrame"}));
    QCOMPARE(names(DBCHelper::getRxMessages4Node("Gateway", net)), (QStringList{"EngineData", "Muxed"}));
}

// Payload lengths come from the device: a signal past the received bytes
// reads as zero and as invalid, and nothing outside the buffer is touched.
void DbcTest::attributeValuesAsLastSet_data()
{
    // How many distinct names are drawn. With 400 statements over five objects and 40 names, an
    // object gets about 80 statements, so most names are set more than once.
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("statements"); // over the five objects
    // A fixed seed gives the same statements on every run, so a failing row can be repeated.
    QTest::addColumn<quint32>("seed");
    // An object's few values, a network's many, and one value set again
    // and again.
    QTest::newRow("few values") << 5 << 40 << 11u;
    QTest::newRow("many values") << 40 << 400 << 23u;
    QTest::newRow("one name, few times") << 1 << 30 << 37u;
    QTest::newRow("one name, many times") << 1 << 400 << 41u;
}

// Values of every kind of object, set in any order of names and set again,
// read back as a plain map of the last value of each name holds them.
void DbcTest::attributeValuesAsLastSet()
{
    QFETCH(int, names);
    QFETCH(int, statements);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    // These values index the statement forms, the expected maps and the pointers read back, so all
    // three arrays must keep this order; Objects is their length.
    enum Object { OnNetwork, OnNode, OnMessage, OnSignal, AsDefault, Objects };
    const char *const forms[Objects] = {"BA_ \"%1\" %2;\n", "BA_ \"%1\" BU_ A %2;\n", "BA_ \"%1\" BO_ 1 %2;\n",
                                         "BA_ \"%1\" SG_ 1 S %2;\n", "BA_DEF_DEF_ \"%1\" %2;\n"};
    std::map<QString, double> expected[Objects];
    // Holds the one node, message and signal that the statements name. No attribute is defined
    // beforehand, and the load is still expected to succeed.
    QByteArray text = "VERSION \"\"\nBU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" A\n";
    for (int i = 0; i < statements; ++i) {
        const int object = random.bounded(int(Objects));
        const QString name = QStringLiteral("Attr%1").arg(random.bounded(names));
        const int value = random.bounded(1000);
        text += QString::fromLatin1(forms[object]).arg(name).arg(value).toLatin1();
        // Assignment replaces the earlier value, which models the rule that the last statement for
        // a name wins.
        expected[object][name] = value;
    }
    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file, text, dir), int(File::Ok));
    const Message *message = file.network.findMsgByID(1, false);
    QVERIFY(message);
    const Node *node = file.network.findNodeByName(QStringLiteral("A"));
    QVERIFY(node);
    const Signal *signal = message->findSignalByName(QStringLiteral("S"));
    QVERIFY(signal);
    const AttributeValues *read[Objects] = {&file.network.attributeValues, &node->attributeValues,
                                            &message->attributeValues,
                                            &signal->attributeValues,
                                            &file.network.attributeDefaults};
    for (int object = 0; object < Objects; ++object) {
        const AttributeValues &values = *read[object];
        // Equal sizes show that a name set again was replaced and not added: with one name an
        // object holds at most one entry.
        QCOMPARE(values.size(), int(expected[object].size()));
        // Walks both containers in step, so the entries must also be sorted by name as std::map
        // sorts them. The order is textual: Attr10 comes before Attr2.
        auto it = values.constBegin();
        for (const auto &e : expected[object]) {
            QCOMPARE(it->name, e.first);
            QCOMPARE(it->number, e.second);
            ++it;
            QVERIFY(values.contains(e.first));
            QCOMPARE(values.value(e.first).number, e.second);
        }
        // "Attr" is the beginning of every stored name and sorts before them all. A search that
        // stopped at the first name not below it would land on a real entry, so the name itself
        // has to be compared too.
        QVERIFY(values.constFind(QStringLiteral("Attr")) == values.constEnd());
        QVERIFY(!values.contains(QStringLiteral("Missing")));
    }
}

void DbcTest::attributeValuesCopiedAndChangedApart_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 5") << 5u;
    QTest::newRow("seed 17") << 17u;
    QTest::newRow("seed 29") << 29u;
}

// The values of every object of a loaded database share one array. Copies,
// assignments, moves and inserts in any order, and the database gone, leave
// each object's values as a plain map of its own would hold them.
void DbcTest::attributeValuesCopiedAndChangedApart()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    QByteArray text = "VERSION \"\"\nBU_: A\n";
    // Every statement below picks a message from 1 to 3 and a signal from S0 to S2, so each of
    // them finds its target.
    for (int m = 1; m <= 3; ++m) {
        text += "BO_ " + QByteArray::number(m) + " M" + QByteArray::number(m) + ": 8 A\n";
        for (int s = 0; s < 3; ++s)
            text += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(s * 8)
                  + "|8@1+ (1,0) [0|255] \"\" A\n";
    }
    for (int i = 0; i < 60; ++i) {
        const QByteArray name = "\"Attr" + QByteArray::number(random.bounded(6)) + "\"";
        switch (random.bounded(3)) {
        case 0:
            text += "BA_ " + name + " " + QByteArray::number(random.bounded(100)) + ";\n";
            break;
        case 1:
            text += "BA_ " + name + " BO_ " + QByteArray::number(1 + random.bounded(3)) + " "
                  + QByteArray::number(random.bounded(100)) + ";\n";
            break;
        default:
            text += "BA_ " + name + " SG_ " + QByteArray::number(1 + random.bounded(3)) + " S"
                  + QByteArray::number(random.bounded(3)) + " " + QByteArray::number(random.bounded(100)) + ";\n";
        }
    }
    std::vector<AttributeValues> objects;
    // Entry i is what objects[i] must hold; every step below has to change both lists alike.
    std::vector<std::map<QString, double>> model;
    // Fills the model from the loaded values, not from the text. What is tested from here on is
    // the independence of the copies; the reading itself is covered by attributeValuesAsLastSet.
    const auto keep = [&](const AttributeValues &values) {
        objects.push_back(values);
        std::map<QString, double> plain;
        for (const AttributeValue &v : values)
            plain[v.name] = v.number;
        model.push_back(plain);
    };
    {
        // The file lives only in this block. The steps after it work on copies whose database has
        // been destroyed, so shared storage must outlive its first owner.
        QTemporaryDir dir;
        File file;
        QCOMPARE(loadText(file, text, dir), int(File::Ok));
        keep(file.network.attributeValues);
        // qAsConst keeps the loop from detaching the Qt container, which would copy the messages
        // if they were shared.
        for (const Message &message : qAsConst(file.network.messages)) {
            keep(message.attributeValues);
            for (const Signal &s : message.signalMap)
                keep(s.attributeValues);
        }
        // An object without values and one with a store of its own.
        keep(AttributeValues());
        AttributeValues own;
        AttributeValue first;
        first.name = QStringLiteral("Own");
        first.number = 1;
        own.insert(first);
        keep(own);
    }
    // One network, three messages, nine signals and the two extra objects make 15.
    const int count = int(objects.size());
    for (int step = 0; step < 400; ++step) {
        // a and b may be equal, so the steps also cover assigning an object to itself.
        const int a = random.bounded(count);
        const int b = random.bounded(count);
        switch (random.bounded(6)) {
        case 0:
            objects[size_t(b)] = objects[size_t(a)];
            model[size_t(b)] = model[size_t(a)];
            break;
        case 1: {
            // The move empties only the temporary copy; objects[a] shares its values and must keep
            // them, which is why its model stays as it is.
            AttributeValues moved(objects[size_t(a)]);
            objects[size_t(b)] = std::move(moved);
            model[size_t(b)] = model[size_t(a)];
            break;
        }
        case 2: {
            AttributeValue value;
            // Two names more than the file uses, so an insert may replace a value or add a new
            // one. Objects sharing the old array must not see either change.
            value.name = QStringLiteral("Attr%1").arg(random.bounded(8));
            value.number = random.bounded(1000);
            objects[size_t(a)].insert(value);
            model[size_t(a)][value.name] = value.number;
            break;
        }
        case 3: {
            // The object is moved from and then assigned again, so it ends with its old values and
            // the model does not change. It must remain assignable in between.
            AttributeValues taken(std::move(objects[size_t(a)]));
            objects[size_t(a)] = taken;
            break;
        }
        case 4:
            objects[size_t(a)] = AttributeValues();
            model[size_t(a)].clear();
            break;
        default:
            // When a equals b, std::swap assigns the moved-from object to itself before the values
            // return; they must survive that.
            std::swap(objects[size_t(a)], objects[size_t(b)]);
            std::swap(model[size_t(a)], model[size_t(b)]);
        }
        // Checks every object after every step, not just a and b, so a change that leaks through
        // shared storage fails at the step that caused it.
        for (int i = 0; i < count; ++i) {
            const AttributeValues &values = objects[size_t(i)];
            const std::map<QString, double> &plain = model[size_t(i)];
            QCOMPARE(values.size(), int(plain.size()));
            QCOMPARE(values.isEmpty(), plain.empty());
            auto it = values.constBegin();
            for (const auto &e : plain) {
                QCOMPARE(it->name, e.first);
                QCOMPARE(it->number, e.second);
                // The search must give the very position that the walk in order has reached.
                QVERIFY(values.constFind(e.first) == it);
                ++it;
            }
            QVERIFY(it == values.constEnd());
            QVERIFY(!values.contains(QStringLiteral("Missing")));
        }
    }
}

// Three bytes hold EngineSpeed, in bytes 0 and 1, completely, and nothing of Torque, which starts
// in byte 4.
void DbcTest::shortPayload()
{
    const std::vector<uchar> data = bytes("102700");
    const Signal *speed = signal(0x100, "EngineSpeed");
    const Signal *torque = signal(0x100, "Torque");
    const int size = int(data.size());

    QCOMPARE(quint64(speed->decode(data.data(), size)), quint64(10000));
    QCOMPARE(quint64(torque->decode(data.data(), size)), quint64(0));
    // Starts at 1 to show that the failing call sets it to 0 and does not leave it alone.
    double value = 1;
    QVERIFY(!torque->processAsDouble(data.data(), size, value));
    QCOMPARE(value, 0.0);
    QString text, desc;
    QVERIFY(!torque->getTextValues(data.data(), size, text, desc));
    QVERIFY(text.isEmpty());

    std::vector<uchar> out(data);
    // No byte of Torque exists here, so the buffer must come back unchanged.
    torque->encode(out.data(), size, 0xFFF);
    QCOMPARE(out, data);
    // Partly inside: only the bytes that exist are written.
    std::vector<uchar> two(2, 0);
    // The buffer has two bytes but the length given is 1: the low byte CD is written, AB is
    // dropped, and the second byte shows that the length is respected.
    speed->encode(two.data(), 1, 0xABCD);
    QCOMPARE(two[0], uchar(0xCD));
    QCOMPARE(two[1], uchar(0));

    // A multiplexed signal whose switch lies beyond the payload is not active.
    std::vector<uchar> none;
    QVERIFY(!signal(0x300, "ValueA")->isActive(none.data(), 0));
    // A null payload counts as invalid even with a length of 8.
    QVERIFY(!speed->processAsDouble(nullptr, 8, value));
}

void DbcTest::truncatedFileNeverCrashes()
{
    QFile in(CorvaneTest::dataPath(QStringLiteral("network.dbc")));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray full = in.readAll();
    QTemporaryDir dir;
    // Loads every third prefix, starting with the empty one, each into a fresh File so that
    // nothing carries over from the one before.
    for (int n = 0; n < full.size(); n += 3) {
        File file;
        const int status = loadText(file, full.left(n), dir);
        // A cut may fall where the text so far is still valid, so both results are allowed; a
        // parse error must then name a line.
        QVERIFY(status == File::Ok || status == File::ParseError);
        if (status != File::Ok)
            QVERIFY(file.errorString().contains(QLatin1String("line ")));
    }
    File missing;
    QCOMPARE(missing.load(dir.filePath(QStringLiteral("none.dbc"))), int(File::OpenError));
    QVERIFY(!missing.errorString().isEmpty());
}

// The same file and bytes through python3-canmatrix must give the same
// physical values, value texts and set of multiplexed signals.
void DbcTest::crossCheckWithCanmatrix()
{
    QString skipReason;
    const QString python = PeerTools::pythonWithCanmatrix(&skipReason);
    if (python.isEmpty())
        QSKIP(qPrintable(skipReason));

    struct Frame
    {
        unsigned id;
        QByteArray data;
    };
    QVector<Frame> frames;
    QRandomGenerator random(7);
    for (auto it = m_net->messages.constBegin(); it != m_net->messages.constEnd(); ++it) {
        // Twelve frames for each of the four messages, 48 in all, the same on every run because of
        // the fixed seed.
        for (int i = 0; i < 12; ++i) {
            QByteArray data(int(it->size), '\0');
            for (char &c : data)
                c = char(random.bounded(256));
            if (it->id == 0x200) // finite floats only; NaN never compares equal
                data = QByteArray::fromHex(i % 2 ? "0000C03F000000000000000000000" "4C0"
                                                 : "CDCC4CC19A9999999999F93F");
            if (it->id == 0x200)
                data.resize(16);
            // Steps the switch through 0, 1 and 2, four times each; a random byte would seldom
            // select a page.
            if (it->id == 0x300)
                data[0] = char(i % 3);
            // Puts in the payload with Gear 15 and Torque 0x800, which both have value texts, so
            // the check for at least one compared text does not depend on chance.
            if (it->id == 0x100 && i == 0)
                data = QByteArray::fromHex("10272C0F80012A81");
            frames.append({it->id, data});
        }
    }
    QByteArray input;
    for (const Frame &f : frames) {
        // One line for a frame: the identifier in decimal, 1 or 0 for extended, and the payload in
        // hex. The order matters, because the answers refer to frames by their index.
        input += QByteArray::number(f.id) + ' ' + (m_net->findMsgByID(f.id, false)->extended ? "1" : "0")
               + ' ' + f.data.toHex() + '\n';
    }
    QString error;
    const QByteArray decoded = PeerTools::runPythonOnInput(
        python,
        {CorvaneTest::dataPath(QStringLiteral("canmatrix_decode.py")),
         CorvaneTest::dataPath(QStringLiteral("network.dbc"))},
        input, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QVector<QStringList> seen(frames.size());
    int texts = 0;
    const QList<QByteArray> lines = decoded.split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty() || line.startsWith("file\t"))
            continue;
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // The fields are frame index, signal name, physical value and value text, the last one
        // empty when there is none.
        QCOMPARE(parts.size(), 4);
        const int index = parts[0].toInt();
        const Frame &f = frames.at(index);
        const Signal *s = signal(f.id, parts[1]);
        QVERIFY2(s, qPrintable(parts[1]));
        const auto *data = reinterpret_cast<const uchar *>(f.data.constData());
        double value = 0;
        // A signal the other decoder reports must be active here as well; the loop at the end
        // checks the opposite direction.
        QVERIFY2(s->processAsDouble(data, f.data.size(), value), qPrintable(parts[1]));
        QVERIFY2(sameValue(value, parts[2].toDouble()),
                 qPrintable(QStringLiteral("%1 %2: %3 vs %4").arg(parts[1], QString(f.data.toHex())).arg(value).arg(parts[2])));
        if (!parts[3].isEmpty()) {
            QString text, description;
            s->getTextValues(data, f.data.size(), text, description);
            QCOMPARE(description, parts[3]);
            ++texts;
        }
        seen[index] << parts[1];
    }
    // Without this the text comparison could pass without having compared anything.
    QVERIFY(texts > 0);
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames.at(i);
        QStringList mine;
        for (const Signal &s : m_net->findMsgByID(f.id, false)->signalMap) {
            if (s.isActive(reinterpret_cast<const uchar *>(f.data.constData()), f.data.size()))
                mine << s.name;
        }
        // The answers come in the script's order, while signalMap is walked by name, so only this
        // list needs sorting before the two are compared.
        seen[i].sort();
        QCOMPARE(mine, seen[i]);
    }
}

// The moc include that follows is needed because a Q_OBJECT class is defined in a source file; its
// generated code has to be compiled where the class is visible.
CORVANE_TEST_CLASS(DbcTest);
#include "tst_dbc.moc"
