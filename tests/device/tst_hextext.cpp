/*
 * Checks the conversions between hexadecimal text and numbers or bytes, each against a table of
 * inputs and exact results. Numbers are padded to fixed widths, bytes are written in upper case
 * with or without blanks, and text is read back leniently.
 */
#include "testregistry.h"

#include <device/hextext.h>

#include <QtTest>

class HexTextTest : public QObject
{
    Q_OBJECT

private slots:
    void numberString_data();
    void numberString();
    void byteStrings_data();
    void byteStrings();
    void bytesFromText_data();
    void bytesFromText();
};

void HexTextTest::numberString_data()
{
    // The digits are padded to 2, 4, 8 or 16, the smallest width that fits: 0x12345 has five
    // digits and becomes 00012345.
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << "0x00";
    QTest::newRow("1A") << quint64(0x1A) << "0x1A";
    QTest::newRow("FF") << quint64(0xFF) << "0xFF";
    QTest::newRow("100") << quint64(0x100) << "0x0100";
    QTest::newRow("12345") << quint64(0x12345) << "0x00012345";
    QTest::newRow("FFFFFFFF") << quint64(0xFFFFFFFF) << "0xFFFFFFFF";
    QTest::newRow("100000000") << quint64(0x100000000) << "0x0000000100000000";
}

void HexTextTest::numberString()
{
    QFETCH(quint64, value);
    QFETCH(QString, text);
    QCOMPARE(hexNumberString(value), text);
    // The digits form is the same text without the leading 0x, which mid(2) cuts off.
    QCOMPARE(hexNumberDigits(value), text.mid(2));
}

void HexTextTest::byteStrings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("spaced");
    QTest::addColumn<QString>("packed");
    QTest::newRow("empty") << QByteArray() << "" << "";
    QTest::newRow("three") << QByteArray::fromHex("00ab10") << "00 AB 10" << "00AB10";
    QTest::newRow("one") << QByteArray::fromHex("ff") << "FF" << "FF";
}

void HexTextTest::byteStrings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, spaced);
    QFETCH(QString, packed);
    QCOMPARE(hexByteString(bytes), spaced);
    QCOMPARE(hexByteStringPacked(bytes), packed);
}

void HexTextTest::bytesFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("lower case, blanks") << "00 ab 10" << QByteArray::fromHex("00ab10");
    // Characters that are not hex digits are dropped first, and an odd number of digits then gets
    // a leading zero. So "F 1 2" is read as F12, then 0F12, giving the bytes 0F 12.
    QTest::newRow("odd count") << "123" << QByteArray::fromHex("0123");
    QTest::newRow("blank does not delimit") << "1 23" << QByteArray::fromHex("0123");
    QTest::newRow("single digits") << "F 1 2" << QByteArray::fromHex("0f12");
    QTest::newRow("no digit") << "x" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("invalid skipped") << "0G1" << QByteArray::fromHex("01");
}

void HexTextTest::bytesFromText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(bytesFromHexString(text), bytes);
}

CORVANE_TEST_CLASS(HexTextTest);

#include "tst_hextext.moc"
