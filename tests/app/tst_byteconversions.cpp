/*
 * Checks the conversions between byte arrays and 64-bit numbers, BCD, doubles and hex text.
 * Numbers are big-endian throughout, the first byte being the highest. Most tests take their rows
 * from the _data function of the same name, run once per row; the doubles are checked directly.
 */
#include "testregistry.h"

#include <app/byteconversions.h>

#include <QtTest>

#include <cmath>

class ByteConversionsTest : public QObject
{
    Q_OBJECT

private slots:
    void bytesToNumber_data();
    void bytesToNumber();
    void numberToBytes_data();
    void numberToBytes();
    void bcdRoundTrip_data();
    void bcdRoundTrip();
    void bcdRejected_data();
    void bcdRejected();
    void doubleFromBytes();
    void hexText_data();
    void hexText();
};

void ByteConversionsTest::bytesToNumber_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint64>("value");
    QTest::newRow("two bytes") << QByteArray::fromHex("1234") << 2 << quint64(0x1234);
    // The count takes bytes from the front: 1 of 12 34 gives 0x12, not 0x34.
    QTest::newRow("first byte only") << QByteArray::fromHex("1234") << 1 << quint64(0x12);
    QTest::newRow("count 0") << QByteArray::fromHex("1234") << 0 << quint64(0);
    QTest::newRow("negative count") << QByteArray::fromHex("1234") << -3 << quint64(0);
    QTest::newRow("eight bytes") << QByteArray::fromHex("fedcba9876543210") << 8
                                 << quint64(0xFEDCBA9876543210ULL);
    // Each further byte pushes the earlier ones up, so aa and bb leave the 64 bits at the top and
    // 01 to 08 remain.
    QTest::newRow("ten bytes keep the last eight")
        << QByteArray::fromHex("aabb0102030405060708") << 10 << quint64(0x0102030405060708ULL);
    // Nothing past the end is read.
    QTest::newRow("count past the end") << QByteArray::fromHex("1234") << 4 << quint64(0x1234);
    QTest::newRow("empty") << QByteArray() << 2 << quint64(0);
}

void ByteConversionsTest::bytesToNumber()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(quint64, value);
    QCOMPARE(bytesToUInt64(bytes, count), value);
}

void ByteConversionsTest::numberToBytes_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("padded") << quint64(0x0102) << 4 << QByteArray::fromHex("00000102");
    // The high byte 0x12 is dropped without any error; a caller has to pick a count wide enough.
    QTest::newRow("cut to the low bytes") << quint64(0x123456) << 2 << QByteArray::fromHex("3456");
    QTest::newRow("count 0") << quint64(0x12) << 0 << QByteArray();
    // Shifting a 64-bit value by 64 or more is undefined in C++, yet the two bytes above the
    // eighth must come out as zeros.
    QTest::newRow("wider than 64 bits") << quint64(0x0102030405060708ULL) << 10
                                        << QByteArray::fromHex("00000102030405060708");
}

void ByteConversionsTest::numberToBytes()
{
    QFETCH(quint64, value);
    QFETCH(int, count);
    QFETCH(QByteArray, bytes);
    QCOMPARE(uint64ToBytes(value, count), bytes);
    if (count == 8)
        QCOMPARE(uint64ToBytes8(value), bytes);
    // The fixed form fills up to eight bytes in front, here six zeros before 01 02.
    QCOMPARE(uint64ToBytes8(0x0102), QByteArray::fromHex("0000000000000102"));
}

void ByteConversionsTest::bcdRoundTrip_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QByteArray>("bcd");
    QTest::newRow("1234") << quint64(1234) << QByteArray::fromHex("1234");
    QTest::newRow("5") << quint64(5) << QByteArray::fromHex("05");
    // Two digits share a byte, so three digits get a zero in front: 123 becomes 01 23.
    QTest::newRow("odd digit count") << quint64(123) << QByteArray::fromHex("0123");
    QTest::newRow("inner zeros") << quint64(10002) << QByteArray::fromHex("010002");
    // Zero has no digits to write and gives no bytes, not a single 00; the empty array must read
    // back as a valid 0.
    QTest::newRow("0") << quint64(0) << QByteArray();
    QTest::newRow("largest") << quint64(18446744073709551615ULL)
                             << QByteArray::fromHex("18446744073709551615");
}

void ByteConversionsTest::bcdRoundTrip()
{
    QFETCH(quint64, value);
    QFETCH(QByteArray, bcd);
    QCOMPARE(uint64ToBcd(value), bcd);
    // Starts false, so that the conversion has to set it itself on success.
    bool ok = false;
    QCOMPARE(bcdToUInt64(bcd, &ok), value);
    QVERIFY(ok);
}

void ByteConversionsTest::bcdRejected_data()
{
    QTest::addColumn<QByteArray>("bcd");
    QTest::newRow("high nibble above 9") << QByteArray::fromHex("a1");
    QTest::newRow("low nibble above 9") << QByteArray::fromHex("120f");
    // One more than the largest value above and also twenty digits long, so counting digits would
    // not catch it; the overflow has to be noticed while adding the last digit.
    QTest::newRow("too large for 64 bits") << QByteArray::fromHex("18446744073709551616");
    QTest::newRow("21 digits") << QByteArray::fromHex("0100000000000000000000");
}

void ByteConversionsTest::bcdRejected()
{
    QFETCH(QByteArray, bcd);
    // Starts true, so that a rejection has to clear it.
    bool ok = true;
    QCOMPARE(bcdToUInt64(bcd, &ok), quint64(0));
    QVERIFY(!ok);
    // The flag may be left out, but then a rejected input looks the same as a real 0.
    QCOMPARE(bcdToUInt64(bcd), quint64(0));
}

void ByteConversionsTest::doubleFromBytes()
{
    // IEEE 754, highest byte first: sign 0, exponent 0x3ff for a factor of 1, and the top fraction
    // bit adds a half, giving 1.5.
    QCOMPARE(bytesToDouble(QByteArray::fromHex("3ff8000000000000")), 1.5);
    // The first eight bytes count and the ninth, 99, is ignored, whereas bytesToUInt64 with a
    // count of ten keeps the last eight.
    QCOMPARE(bytesToDouble(QByteArray::fromHex("c00000000000000099")), -2.0);
    QVERIFY(std::isinf(bytesToDouble(QByteArray::fromHex("7ff0000000000000"))));
    // Four bytes are too few for a double and give 0.0, though they are the upper half of 1.5.
    QCOMPARE(bytesToDouble(QByteArray::fromHex("3ff80000")), 0.0);
}

void ByteConversionsTest::hexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Digits of either case are taken, and the blanks in the next row are skipped.
    QTest::newRow("packed") << "0A1b" << QByteArray("\x0a\x1b", 2);
    QTest::newRow("spaced") << "0a 1b ff" << QByteArray("\x0a\x1b\xff", 3);
    QTest::newRow("empty") << "" << QByteArray();
}

void ByteConversionsTest::hexText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(hexTextToBytes(text), bytes);
}

CORVANE_TEST_CLASS(ByteConversionsTest);

#include "tst_byteconversions.moc"
