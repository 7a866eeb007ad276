/*
 * Table-driven checks of the ScreenValueCodec functions, which move a number between a physical
 * value, a raw 64-bit integer and a bit field in a payload. Each _data slot fills the columns that
 * the slot of the same name fetches, and QtTest runs that slot once per row. Payloads are written
 * as hex text, so a row shows the bytes in the order they stand in the array. Many rows sit on an
 * edge: fields reaching past the payload, lengths of 0 and above 64, values a double or an integer
 * cannot hold, and text that is not a number.
 */
#include "testregistry.h"

#include <config/screenvaluecodec.h>

#include <QtTest>

#include <cmath>
#include <limits>

using namespace ScreenValueCodec;

namespace {

// Two hex digits make one byte, so hex("3412") is byte 0 = 0x34 and byte 1 = 0x12.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The same 64 bits mean 2^64 - 1 when read as unsigned and -1 when read as signed, so rows use
// this both as the saturated maximum and as minus one.
const quint64 AllOnes = std::numeric_limits<quint64>::max();

} // namespace

// The arithmetic between typed values, widget raw values and payload bits.
class ScreenValueCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void insertWritesExactlyTheField_data();
    void insertWritesExactlyTheField();
    void extractReadsTheFieldBack_data();
    void extractReadsTheFieldBack();
    void toRawValue_data();
    void toRawValue();
    void physicalValues_data();
    void physicalValues();
    void signedValuesRoundTrip_data();
    void signedValuesRoundTrip();
    void sliderPosition_data();
    void sliderPosition();
    void identifierText_data();
    void identifierText();
    void payloadText();
};

// Start bit n means bit n % 8 of byte n / 8. An Intel field begins there with its least
// significant bit and counts upwards. A Motorola field begins there with its most significant bit,
// runs down to bit 0 and goes on at bit 7 of the next byte.
void ScreenValueCodecTest::insertWritesExactlyTheField_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("intel");
    QTest::addColumn<int>("startBit");
    QTest::addColumn<int>("bitLength");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("motorola 16 bits from bit 7") << hex("0000") << false << 7 << 16 << quint64(0x1234) << hex("1234");
    QTest::newRow("intel 16 bits from bit 0") << hex("0000") << true << 0 << 16 << quint64(0x1234) << hex("3412");
    // Four ones in bits 4, 3, 2 and 1 make 0001 1110, which is 1E. The next row sets just the top
    // bit of the value, which shows that it lands on the start bit.
    QTest::newRow("motorola 4 bits from bit 4 are bits 4..1") << hex("00") << false << 4 << 4 << quint64(0xF) << hex("1E");
    QTest::newRow("motorola msb at the start bit") << hex("00") << false << 4 << 4 << quint64(0x8) << hex("10");
    QTest::newRow("intel 4 bits from bit 12 are bits 4..7 of byte 1") << hex("0000") << true << 12 << 4 << quint64(0xF) << hex("00F0");
    // The field covers bits 4 to 11, that is the high half of byte 0 and the low half of byte 1.
    // Starting from FF FF shows that the neighbouring bits survive.
    QTest::newRow("inserting 0 clears only the field") << hex("FFFF") << true << 4 << 8 << quint64(0) << hex("0FF0");
    QTest::newRow("length 0 changes nothing") << hex("A5") << true << 3 << 0 << quint64(0xFF) << hex("A5");
    QTest::newRow("bits of raw above the length are ignored") << hex("00") << true << 0 << 4 << quint64(0xF3) << hex("03");
    // Bits 12 to 19 are asked for but the payload ends at bit 15, so the low four bits are written
    // and the array does not grow.
    QTest::newRow("intel field past the payload writes only inside") << hex("0000") << true << 12 << 8 << quint64(0xFF) << hex("00F0");
    QTest::newRow("motorola field past the payload writes only inside") << hex("00") << false << 7 << 16 << quint64(0xFFFF) << hex("FF");
    QTest::newRow("start bit far past the payload writes nothing") << hex("0000") << true << 200 << 8 << quint64(0xFF) << hex("0000");
    QTest::newRow("empty payload stays empty") << QByteArray() << false << 7 << 8 << quint64(0xFF) << QByteArray();
    QTest::newRow("64-bit intel value fills 8 bytes") << hex("0000000000000000") << true << 0 << 64 << AllOnes << hex("FFFFFFFFFFFFFFFF");
    // Bytes 0 to 7 take the value, byte 8 belongs to the field but has no raw bits left and
    // becomes 00, and byte 9 lies outside and keeps FF. A plain shift of a quint64 by 64 or more
    // is undefined in C++, so this length needs care in the codec.
    QTest::newRow("field longer than 64 bits gets zeros above") << hex("FFFFFFFFFFFFFFFFFFFF") << true << 0 << 72 << AllOnes
                                                               << hex("FFFFFFFFFFFFFFFF00FF");
}

void ScreenValueCodecTest::insertWritesExactlyTheField()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, intel);
    QFETCH(int, startBit);
    QFETCH(int, bitLength);
    QFETCH(quint64, raw);
    QFETCH(QByteArray, after);
    QByteArray bytes = before;
    // The columns are int while the codec takes quint8, so a row must stay within 0 to 255; 256
    // would silently test bit 0.
    insertRawValue(bytes, intel, quint8(startBit), quint8(bitLength), raw);
    // Comparing spaced hex text makes a failure print readable bytes.
    QCOMPARE(bytes.toHex(' '), after.toHex(' '));
}

void ScreenValueCodecTest::extractReadsTheFieldBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("intel");
    QTest::addColumn<int>("startBit");
    QTest::addColumn<int>("bitLength");
    QTest::addColumn<quint64>("raw");

    QTest::newRow("motorola 16 bits from bit 7") << hex("1234") << false << 7 << 16 << quint64(0x1234);
    QTest::newRow("intel 16 bits from bit 0") << hex("3412") << true << 0 << 16 << quint64(0x1234);
    QTest::newRow("motorola 4 bits from bit 4") << hex("10") << false << 4 << 4 << quint64(0x8);
    QTest::newRow("intel 4 bits from bit 12") << hex("00F0") << true << 12 << 4 << quint64(0xF);
    QTest::newRow("length 0 gives 0") << hex("FF") << true << 0 << 0 << quint64(0);
    // Bits 4 to 7 of FF fill the low half of the result, and the four bits beyond the payload
    // count as 0, giving 0x0F.
    QTest::newRow("bits past the payload read as 0") << hex("FF") << true << 4 << 8 << quint64(0x0F);
    QTest::newRow("start bit past the payload gives 0") << hex("FFFF") << false << 255 << 8 << quint64(0);
    QTest::newRow("empty payload gives 0") << QByteArray() << true << 0 << 8 << quint64(0);
    QTest::newRow("only 64 bits of a longer field") << hex("FFFFFFFFFFFFFFFFFF") << true << 0 << 72 << AllOnes;
}

void ScreenValueCodecTest::extractReadsTheFieldBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, intel);
    QFETCH(int, startBit);
    QFETCH(int, bitLength);
    QFETCH(quint64, raw);
    QCOMPARE(extractRawValue(bytes, intel, quint8(startBit), quint8(bitLength)), raw);
}

// The raw value is (value - offset) / factor, cut to an integer: 12.5 / 0.5 is 25, and 40 - (-40)
// is 80. Rows further down fix the result where that quotient is no number or fits no 64-bit
// integer.
void ScreenValueCodecTest::toRawValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<quint64>("raw");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("scaled") << 12.5 << 0.5 << 0.0 << quint64(25);
    QTest::newRow("offset") << 40.0 << 1.0 << -40.0 << quint64(80);
    QTest::newRow("factor 0") << 12.5 << 0.0 << 0.0 << quint64(0);
    QTest::newRow("minus one in two's complement") << -1.0 << 1.0 << 0.0 << AllOnes;
    QTest::newRow("fractions cut toward zero") << 0.99 << 1.0 << 0.0 << quint64(0);
    QTest::newRow("negative fractions cut toward zero") << -1.5 << 1.0 << 0.0 << AllOnes;
    // 1.5 * 2^63 does not fit a qint64 but does fit a quint64, so a conversion that went through
    // the signed type would fail here.
    QTest::newRow("2^63 and above") << 9223372036854775808.0 * 1.5 << 1.0 << 0.0 << quint64(0xC000000000000000ull);
    QTest::newRow("quotient 2^64 saturates") << 18446744073709551616.0 << 1.0 << 0.0 << AllOnes;
    // 1e300 / 1e-10 would be 1e310, above the largest double, so the quotient is already infinite
    // before it is converted.
    QTest::newRow("huge quotient saturates") << 1e300 << 1e-10 << 0.0 << AllOnes;
    QTest::newRow("huge negative quotient gives the signed minimum") << -1e300 << 1.0 << 0.0 << quint64(0x8000000000000000ull);
    QTest::newRow("not a number value") << nan << 1.0 << 0.0 << quint64(0);
    QTest::newRow("not a number factor") << 5.0 << nan << 0.0 << quint64(0);
    QTest::newRow("infinite value saturates") << inf << 1.0 << 0.0 << AllOnes;
    // Infinity minus infinity is not a number, so this ends at 0 like the nan rows and does not
    // saturate.
    QTest::newRow("infinite offset cancels to no number") << inf << 1.0 << inf << quint64(0);
}

void ScreenValueCodecTest::toRawValue()
{
    QFETCH(double, value);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(quint64, raw);
    // Inside the class the plain name finds the test slot toRawValue(), which hides the function,
    // so the namespace has to be spelled out.
    QCOMPARE(ScreenValueCodec::toRawValue(value, factor, offset), raw);
}

void ScreenValueCodecTest::physicalValues_data()
{
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("unsignedValue");
    QTest::addColumn<double>("signedValue");

    QTest::newRow("scaled") << quint64(25) << 0.5 << 0.0 << 12.5 << 12.5;
    // A double cannot hold 2^64 - 1 exactly, so the literal is rounded to 2^64, as is the
    // converted raw value.
    QTest::newRow("all ones: huge unsigned, -1 signed") << AllOnes << 1.0 << 0.0 << 18446744073709551615.0 << -1.0;
    QTest::newRow("offset applies to both") << quint64(80) << 1.0 << -40.0 << 40.0 << 40.0;
}

void ScreenValueCodecTest::physicalValues()
{
    QFETCH(quint64, raw);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(double, unsignedValue);
    QFETCH(double, signedValue);
    QCOMPARE(toPhysicalValue(raw, factor, offset), unsignedValue);
    // The last argument is the value type: 0 must agree with the unsigned conversion above, 1 with
    // the signed one below.
    QCOMPARE(physicalValue(raw, factor, offset, 0), unsignedValue);
    QCOMPARE(toSignedPhysicalValue(raw, factor, offset), signedValue);
    QCOMPARE(physicalValue(raw, factor, offset, 1), signedValue);
}

// What is sent for a value or a limit must read back as the same number.
void ScreenValueCodecTest::signedValuesRoundTrip_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("valueType");

    QTest::newRow("signed negative") << -10.0 << 1.0 << 0.0 << 1;
    QTest::newRow("signed negative scaled") << -12.5 << 0.5 << 0.0 << 1;
    QTest::newRow("signed positive") << 300.0 << 1.0 << 0.0 << 1;
    QTest::newRow("unsigned below 2^31") << 100.0 << 1.0 << 0.0 << 0;
    QTest::newRow("unsigned above 2^31 stays unsigned") << 3000000000.0 << 1.0 << 0.0 << 0;
    // (-40 + 50) / 0.0625 is raw 160, so a negative physical value can come from an unsigned
    // signal, and the sign must be taken from the value type alone.
    QTest::newRow("offset below zero, raw positive") << -40.0 << 0.0625 << -50.0 << 0;
}

void ScreenValueCodecTest::signedValuesRoundTrip()
{
    QFETCH(double, value);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(int, valueType);
    const quint64 raw = ScreenValueCodec::toRawValue(value, factor, offset);
    QCOMPARE(physicalValue(raw, factor, offset, quint8(valueType)), value);
    const quint64 limit = toRawLimit(value, factor, offset);
    // A limit occupies 32 bits even when negative: -10 becomes 0xFFFFFFF6. Reading it back
    // therefore has to take bit 31 as the sign for value type 1, and must not do so for type 0,
    // where 3000000000 also has that bit set.
    QCOMPARE(limit >> 32, quint64(0));
    QCOMPARE(limitToPhysical(limit, factor, offset, quint8(valueType)), value);
}

void ScreenValueCodecTest::sliderPosition_data()
{
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<quint64>("rawMinimum");
    QTest::addColumn<quint64>("rawMaximum");
    QTest::addColumn<int>("position");

    QTest::newRow("quarter") << quint64(25) << quint64(0) << quint64(100) << 25;
    QTest::newRow("top") << quint64(100) << quint64(0) << quint64(100) << 100;
    // Minimum and maximum are equal here, so a percentage would divide by zero; the expected
    // position is 0.
    QTest::newRow("empty range") << quint64(7) << quint64(5) << quint64(5) << 0;
    // AllOnes - 9 is -10 in two's complement, and 0 lies 10 steps into a range of 20, hence 50
    // percent. Compared as unsigned numbers, the minimum would be far above the maximum.
    QTest::newRow("signed range -10..10 at 0") << quint64(0) << AllOnes - 9 << quint64(10) << 50;
}

void ScreenValueCodecTest::sliderPosition()
{
    QFETCH(quint64, raw);
    QFETCH(quint64, rawMinimum);
    QFETCH(quint64, rawMaximum);
    QFETCH(int, position);
    QCOMPARE(int(ScreenValueCodec::sliderPosition(raw, rawMinimum, rawMaximum)), position);
}

void ScreenValueCodecTest::identifierText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("id");

    QTest::newRow("0x lower case") << "0x7ff" << quint32(2047);
    QTest::newRow("X upper case") << "X7FF" << quint32(2047);
    QTest::newRow("decimal") << "2047" << quint32(2047);
    QTest::newRow("binary") << "B1111" << quint32(15);
    // The a still holds a digit place, so the text reads as 101, which is 5. Hex text is stricter:
    // one bad character makes the whole identifier 0.
    QTest::newRow("binary: other characters are zeros") << "b1a1" << quint32(5);
    QTest::newRow("0X alone") << "0X" << quint32(0);
    QTest::newRow("empty") << "" << quint32(0);
    QTest::newRow("letters") << "hello" << quint32(0);
    QTest::newRow("hex with a non-digit") << "0x12G" << quint32(0);
    QTest::newRow("extended identifier") << "0x1FFFFFFF" << quint32(0x1FFFFFFF);
    QTest::newRow("hex keeps the low 32 bits") << "0x123456789" << quint32(0x23456789);
    QTest::newRow("decimal keeps the low 32 bits") << "4294967297" << quint32(1);
    // 33 digits with the first and last set are 2^32 + 1, of which the low 32 bits are 1.
    QTest::newRow("binary of 33 digits keeps the low 32 bits") << ("B1" + QString(31, '0') + "1") << quint32(1);
    QTest::newRow("binary of 100 digits") << ("B" + QString(100, '1')) << quint32(0xFFFFFFFF);
}

void ScreenValueCodecTest::identifierText()
{
    QFETCH(QString, text);
    QFETCH(quint32, id);
    QCOMPARE(parseIdentifierText(text), id);
}

void ScreenValueCodecTest::payloadText()
{
    QCOMPARE(payloadFromText(QStringLiteral("01 02 0a FF")), hex("01020AFF"));
    // Characters that are not hex digits are skipped, so other separators and stray letters do not
    // shift the bytes around them.
    QCOMPARE(payloadFromText(QStringLiteral("01-zz-02")), hex("0102"));
    QCOMPARE(payloadFromText(QString()), QByteArray());
}

CORVANE_TEST_CLASS(ScreenValueCodecTest);

#include "tst_screenvaluecodec.moc"
