/*
 * Checks the CRC routines in three ways: against fixed check values, against themselves when a CRC
 * is continued in a second call, and against crcmod through E2EReference. The four kinds share one
 * calculate helper, so the data-driven tests take the kind as a column. Throughout, the register
 * and the result have to be kept apart: a first call begins with the standard register and ignores
 * the start argument, a later call takes start as the raw register, and the final XOR is applied
 * on the way out.
 */
#include "testregistry.h"
#include "e2ereference.h"

#include <simulation/crc.h>
#include <simulation/e2e.h>

#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

namespace {

enum class Kind { Crc8, Crc8H2F, Crc16, Crc32 };

// The names serve as row names and as the kind field of a reference request, so a change here
// needs the same change on the side that answers.
const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Crc8: return "crc8";
    case Kind::Crc8H2F: return "crc8h2f";
    case Kind::Crc16: return "crc16";
    case Kind::Crc32: return "crc32";
    }
    return "";
}

// XORing a result with this value gives back the raw register that a continuing call needs. CRC-16
// has no final XOR, so its result already is the register.
quint32 finalXor(Kind kind)
{
    switch (kind) {
    case Kind::Crc8:
    case Kind::Crc8H2F: return 0xFF;
    case Kind::Crc16: return 0;
    case Kind::Crc32: return 0xFFFFFFFFu;
    }
    return 0;
}

quint32 calculate(Kind kind, const std::uint8_t *data, quint32 length, quint32 start, bool first)
{
    switch (kind) {
    case Kind::Crc8: return Crc_CalculateCRC8(data, length, std::uint8_t(start), first);
    case Kind::Crc8H2F: return Crc_CalculateCRC8H2F(data, length, std::uint8_t(start), first);
    case Kind::Crc16: return Crc_CalculateCRC16(data, length, std::uint16_t(start), first);
    case Kind::Crc32: return Crc_CalculateCRC32(data, length, start, first);
    }
    return 0;
}

// An empty QByteArray still gives a non-null pointer, so it tests empty input and not the null
// case.
quint32 calculate(Kind kind, const QByteArray &data, quint32 start, bool first)
{
    return calculate(kind, reinterpret_cast<const std::uint8_t *>(data.constData()),
                     quint32(data.size()), start, first);
}

const Kind AllKinds[] = {Kind::Crc8, Kind::Crc8H2F, Kind::Crc16, Kind::Crc32};

} // namespace

// Test data columns store Kind through Qt's metatype system, which needs this declaration at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class CrcTest : public QObject
{
    Q_OBJECT

private slots:
    void standardCheckValues_data();
    void standardCheckValues();
    void continuingMatchesOneCall_data();
    void continuingMatchesOneCall();
    void degenerateInput_data();
    void degenerateInput();
    void typedRoutinesWithNothingFed();
    void matchesCrcmod();
};

void CrcTest::standardCheckValues_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<quint32>("check");
    QTest::newRow("crc8SaeJ1850") << Kind::Crc8 << quint32(0x4B);
    QTest::newRow("crc8H2F") << Kind::Crc8H2F << quint32(0xDF);
    QTest::newRow("crc16Ccitt") << Kind::Crc16 << quint32(0x29B1);
    QTest::newRow("crc32") << Kind::Crc32 << quint32(0xCBF43926);
}

void CrcTest::standardCheckValues()
{
    QFETCH(Kind, kind);
    QFETCH(quint32, check);
    // Both calls are first calls, so the start argument, 0 or 0x5A, must make no difference.
    QCOMPARE(calculate(kind, QByteArrayLiteral("123456789"), 0, true), check);
    // Any non-zero isFirstCall starts the standard register.
    QCOMPARE(calculate(kind, QByteArrayLiteral("123456789"), 0x5A, true), check);
}

void CrcTest::continuingMatchesOneCall_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("split");
    for (Kind kind : AllKinds) {
        // 0 leaves the first part empty and 9 the second; 1 and 4 cut inside the data.
        for (int split : {0, 1, 4, 9}) {
            const QByteArray name = QByteArray(kindName(kind)) + "SplitAt" + QByteArray::number(split);
            QTest::newRow(name.constData()) << kind << split;
        }
    }
}

// A CRC continued over further bytes: the caller passes the previous result
// XOR the final XOR (the previous result itself for CRC-16).
void CrcTest::continuingMatchesOneCall()
{
    QFETCH(Kind, kind);
    QFETCH(int, split);
    const QByteArray data = QByteArrayLiteral("123456789");
    // With split 0 and CRC-8 the first call returns 0xFF ^ 0xFF = 0, and the XOR with 0xFF
    // restores the register 0xFF for the second call. Passing the result on unchanged would start
    // from 0.
    const quint32 head = calculate(kind, data.left(split), 0, true);
    const quint32 whole = calculate(kind, data.mid(split), head ^ finalXor(kind), false);
    QCOMPARE(whole, calculate(kind, data, 0, true));
}

void CrcTest::degenerateInput_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<bool>("first");
    QTest::addColumn<quint32>("expected");
    for (Kind kind : AllKinds) {
        const QByteArray name(kindName(kind));
        QTest::newRow((name + "NullDataGivesZero").constData()) << kind << true << quint32(0x33) << true << 0u;
        // Without data the register goes straight to the final XOR: 0xFF ^ 0xFF = 0 for the 8-bit
        // kinds, 0xFFFF for CRC-16. Continuing with 0x5A gives 0xA5 for the 8-bit kinds, 0x5A for
        // CRC-16 and 0xFFFFFFA5 for CRC-32.
        const quint32 firstRegister = kind == Kind::Crc16 ? 0xFFFFu : kind == Kind::Crc32 ? 0xFFFFFFFFu : 0xFFu;
        QTest::newRow((name + "EmptyFirstCall").constData())
            << kind << false << quint32(0x33) << true << (firstRegister ^ finalXor(kind));
        QTest::newRow((name + "EmptyContinuation").constData())
            << kind << false << quint32(0x5A) << false << (0x5Au ^ finalXor(kind));
    }
}

void CrcTest::degenerateInput()
{
    QFETCH(Kind, kind);
    QFETCH(bool, nullData);
    QFETCH(quint32, start);
    QFETCH(bool, first);
    QFETCH(quint32, expected);
    const std::uint8_t byte = 0x42;
    // The null pointer comes with length 9, so the routine must check the pointer itself and
    // return 0. The empty case has a valid pointer and length 0.
    QCOMPARE(calculate(kind, nullData ? nullptr : &byte, nullData ? 9 : 0, start, first), expected);
}

// With nothing to feed, the start register comes back even for a null pointer with a length:
// unchanged from the plain routines, which leave out the final XOR, and inverted from the H2F
// ones, so 0x6C becomes 0x93.
void CrcTest::typedRoutinesWithNothingFed()
{
    const std::uint8_t start = 0x6C;
    QCOMPARE(E2E_CRC8u8Array(nullptr, 0, start), start);
    QCOMPARE(E2E_CRC8u16Array(nullptr, 5, start), start);
    QCOMPARE(E2E_CRC8u32Array(nullptr, 0, start), start);
    QCOMPARE(E2E_CRC8H2Fu8Array(nullptr, 0, start), std::uint8_t(start ^ 0xFF));
    QCOMPARE(E2E_CRC8H2Fu16Array(nullptr, 0, start), std::uint8_t(start ^ 0xFF));
    QCOMPARE(E2E_CRC8H2Fu32Array(nullptr, 3, start), std::uint8_t(start ^ 0xFF));
}

// Every routine over a table of inputs against crcmod, which computes bit
// by bit from the polynomial, start and final XOR.
void CrcTest::matchesCrcmod()
{
    const QString reason = E2EReference::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));

    // The fixed seed gives the same inputs in each run, so a failure can be repeated.
    QRandomGenerator random(20261212);
    QList<QByteArray> inputs{QByteArrayLiteral("123456789"), QByteArray(), QByteArray(1, '\0'),
                             QByteArray(1, char(0xFF)), QByteArray(64, char(0xFF))};
    QByteArray ramp;
    for (int i = 0; i < 256; ++i)
        ramp.append(char(i));
    inputs.append(ramp);
    // Lengths run from 1 to 299, as bounded() excludes its upper limit.
    for (int i = 0; i < 24; ++i) {
        QByteArray buffer(int(random.bounded(1, 300)), '\0');
        for (char &byte : buffer)
            byte = char(random.bounded(256));
        inputs.append(buffer);
    }

    // Entry i of the three lists belongs to one check: the request, our result and the text for a
    // failure. Appending only through add keeps them in step.
    QJsonArray requests;
    QStringList described;
    QList<quint32> ours;
    auto add = [&](const QJsonObject &request, quint32 value, const QString &what) {
        requests.append(request);
        ours.append(value);
        described.append(what);
    };
    for (const QByteArray &input : qAsConst(inputs)) {
        const QString hex = QString::fromLatin1(input.toHex());
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(input.constData());
        const quint32 length = quint32(input.size());
        for (Kind kind : AllKinds) {
            // Masked to the register's width, so the number sent to the reference is the one our
            // routine sees after its cast.
            const quint32 start = random.generate() & (kind == Kind::Crc16 ? 0xFFFFu
                                                       : kind == Kind::Crc32 ? 0xFFFFFFFFu : 0xFFu);
            for (bool first : {true, false}) {
                add({{"kind", kindName(kind)}, {"data", hex}, {"start", qint64(start)}, {"first", first}},
                    calculate(kind, input, start, first),
                    QStringLiteral("%1 first=%2 start=%3 data=%4").arg(kindName(kind)).arg(first).arg(start).arg(hex));
            }
        }
        // These routines have no first-call flag and take start as the register itself.
        const std::uint8_t start = std::uint8_t(random.bounded(256));
        const QJsonObject reg8{{"kind", "reg8"}, {"data", hex}, {"start", start}};
        const QJsonObject reg8h2f{{"kind", "reg8h2f"}, {"data", hex}, {"start", start}};
        add(reg8, E2E_CRC8u8Array(bytes, length, start), QStringLiteral("E2E_CRC8u8Array %1").arg(hex));
        add(reg8h2f, E2E_CRC8H2Fu8Array(bytes, length, start), QStringLiteral("E2E_CRC8H2Fu8Array %1").arg(hex));
    }

    // The typed routines feed values least significant byte first.
    for (int i = 0; i < 16; ++i) {
        const quint32 value = random.generate();
        const std::uint8_t start = std::uint8_t(random.bounded(256));
        // Gives the low bytes of value in the order they are fed: 0x12345678 becomes 7856 for two
        // bytes and 78563412 for four.
        auto little = [value](int bytes) {
            QByteArray out;
            for (int b = 0; b < bytes; ++b)
                out.append(char(value >> (8 * b)));
            return QString::fromLatin1(out.toHex());
        };
        const QString what = QStringLiteral(" value=%1 start=%2").arg(value, 0, 16).arg(start);
        for (const auto &[kind, routine] : {std::pair<const char *, int>{"reg8", 0}, {"reg8h2f", 1}}) {
            const bool h2f = routine == 1;
            add({{"kind", kind}, {"data", little(1)}, {"start", start}},
                h2f ? E2E_CRC8H2Fu8(std::uint8_t(value), start) : E2E_CRC8u8(std::uint8_t(value), start),
                QStringLiteral("%1 u8").arg(kind) + what);
            add({{"kind", kind}, {"data", little(2)}, {"start", start}},
                h2f ? E2E_CRC8H2Fu16(std::uint16_t(value), start) : E2E_CRC8u16(std::uint16_t(value), start),
                QStringLiteral("%1 u16").arg(kind) + what);
            add({{"kind", kind}, {"data", little(4)}, {"start", start}},
                h2f ? E2E_CRC8H2Fu32(value, start) : E2E_CRC8u32(value, start),
                QStringLiteral("%1 u32").arg(kind) + what);
        }
    }
    const std::int16_t shorts[] = {-1, 0x1234, -32768, 7};
    const std::int32_t longs[] = {-2, 0x12345678, INT32_MIN};
    // The arrays above as bytes, in two's complement with the low byte first: -1 is ffff, 0x1234
    // is 3412 and -32768 is 0080.
    const QString shortBytes = QStringLiteral("ffff" "3412" "0080" "0700");
    const QString longBytes = QStringLiteral("feffffff" "78563412" "00000080");
    add({{"kind", "reg8"}, {"data", shortBytes}, {"start", 0x11}}, E2E_CRC8u16Array(shorts, 4, 0x11),
        QStringLiteral("E2E_CRC8u16Array"));
    add({{"kind", "reg8h2f"}, {"data", shortBytes}, {"start", 0x11}}, E2E_CRC8H2Fu16Array(shorts, 4, 0x11),
        QStringLiteral("E2E_CRC8H2Fu16Array"));
    add({{"kind", "reg8"}, {"data", longBytes}, {"start", 0x22}}, E2E_CRC8u32Array(longs, 3, 0x22),
        QStringLiteral("E2E_CRC8u32Array"));
    add({{"kind", "reg8h2f"}, {"data", longBytes}, {"start", 0x22}}, E2E_CRC8H2Fu32Array(longs, 3, 0x22),
        QStringLiteral("E2E_CRC8H2Fu32Array"));

    QJsonArray answers;
    QString error;
    // All requests go out in one call: 30 inputs with 10 checks, 16 values with 6, and the 4 array
    // checks make 400.
    QVERIFY2(E2EReference::run(requests, &answers, &error), qPrintable(error));
    for (int i = 0; i < requests.size(); ++i) {
        // JSON numbers are read as doubles, which hold each 32-bit value exactly.
        const quint32 theirs = quint32(answers.at(i).toDouble());
        QVERIFY2(ours.at(i) == theirs,
                 qPrintable(QStringLiteral("%1: ours %2, crcmod %3").arg(described.at(i)).arg(ours.at(i)).arg(theirs)));
    }
}

CORVANE_TEST_CLASS(CrcTest);

#include "tst_crc.moc"
