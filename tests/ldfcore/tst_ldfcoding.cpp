// LIN signal coding: bit layout, bounds, conversions, texts.
#include "ldftesthelpers.h"
#include "testregistry.h"

#include <QtTest>

#include <random>

using namespace ASAM::LDF;
using LdfTest::ExactBuffer;

namespace {

// A frame of `length` bytes with one signal "S" of `size` bits at `offset`.
struct OneSignalFrame
{
    // The frame's offset entry holds this member's address, so a copied fixture would still refer
    // to the signal of the object it was copied from. The tests build each fixture in place and
    // set signal.encoding here when a case needs an encoding.
    LdfSignal signal;
    LdfFrame frame;

    // Size, offset and length are narrowed to quint8, so arguments have to stay within 0..255. A
    // length of 0 stands for a frame whose length was not given, and a size of 0 for a signal
    // without bits; both are cases of their own below.
    OneSignalFrame(int size, int offset, int length = 8)
        : signal(QStringLiteral("S"), quint8(size), Scalar, {0}, nullptr, {})
    {
        frame.name = QStringLiteral("F");
        frame.length = quint8(length);
        SignalOffset entry;
        entry.offset = quint8(offset);
        entry.signal = &signal;
        // The frame finds its signals by this key, so the tests address the signal by its exact
        // name, "S".
        frame.signalOffsets.insert(signal.name, entry);
    }
};

// Takes int rather than char so that values such as 0x80 can stand in the braces: where char is
// signed, they would be a narrowing error in a list of char.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

// Checks the coding in two layers: first where a signal's bits lie in the payload and how the
// buffer's end limits them, then how an encoding rule turns raw values into physical values and
// texts and back. Qt Test runs the private slots as tests and calls a slot ending in _data first
// to fill the rows its partner fetches. Frames are built in memory, except in
// bcdAndAsciiFromAFile(), which takes them from a parsed LDF text.
class LdfCodingTest : public QObject
{
    Q_OBJECT

private slots:
    void encodeLayout_data();
    void encodeLayout();
    void decodeLayout_data();
    void decodeLayout();
    void roundTripRandom();
    void unknownSignalWritesNothing();
    void sizeZeroDecodesZero();
    void lengthZeroFrameWritesNothing();
    void sizedBuffersStayInside_data();
    void sizedBuffersStayInside();
    void shortPayloadDecodesOnlyWhatIsThere();
    void requiredAndDataLength();

    void rawToPhysical_data();
    void rawToPhysical();
    void physicalToRaw_data();
    void physicalToRaw();
    void units();
    void extremes();
    void descriptions();
    void noEncoding();
    void bcdAndAsciiValues_data();
    void bcdAndAsciiValues();
    void bcdFromPhysical_data();
    void bcdFromPhysical();
    void bcdAndAsciiFromAFile();
    void getTextValues_data();
    void getTextValues();
    void truncation_data();
    void truncation();
};

// Offsets count from the lowest bit of byte 0 upwards, and the low bits of a value go first. Each
// row gives the payload before and after the write, so it also shows which neighbouring bits must
// survive.
void LdfCodingTest::encodeLayout_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray zeros(8, '\0');
    const QByteArray ones(8, '\xFF');
    QTest::newRow("1 bit at offset 7 is bit 7 of byte 0")
        << 1 << 7 << quint64(1) << zeros << bytes({0x80, 0, 0, 0, 0, 0, 0, 0});
    // 0xABCD shifted left by 4 is 0xABCD0, stored low byte first as D0 BC 0A.
    QTest::newRow("16 bits at offset 4 span three bytes")
        << 16 << 4 << quint64(0xABCD) << zeros << bytes({0xD0, 0xBC, 0x0A, 0, 0, 0, 0, 0});
    // Bits 3 and 4 form the mask 0x18, and 0x81 | 0x18 is 0x99; byte 1 lies outside the signal and
    // keeps 0x42.
    QTest::newRow("2 bits: 0x3 sets them, neighbours kept")
        << 2 << 3 << quint64(0x3) << bytes({0x81, 0x42, 0, 0, 0, 0, 0, 0})
        << bytes({0x99, 0x42, 0, 0, 0, 0, 0, 0});
    // Writing 0 has to clear old bits, not merely add new ones: 0xFF without the mask 0x18 is
    // 0xE7.
    QTest::newRow("2 bits: 0 clears them, neighbours kept")
        << 2 << 3 << quint64(0) << ones << bytes({0xE7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // Of 0xFFF5 only the low four bits, 0x5, belong to the signal; the rest must not spill into
    // the upper half of byte 1.
    QTest::newRow("only the low size bits are written")
        << 4 << 8 << quint64(0xFFF5) << zeros << bytes({0, 0x05, 0, 0, 0, 0, 0, 0});
    QTest::newRow("64 bits fill the frame")
        << 64 << 0 << quint64(0x0123456789ABCDEFULL) << zeros
        << bytes({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01});
    QTest::newRow("8 bits at the last byte")
        << 8 << 56 << quint64(0x5A) << zeros << bytes({0, 0, 0, 0, 0, 0, 0, 0x5A});
    // The signal would cover bits 60 to 75, but the frame ends at bit 63. Its low four bits land
    // in the top half of byte 7 and the other twelve are dropped.
    QTest::newRow("a signal past byte 8 is cut at the end of the frame")
        << 16 << 60 << quint64(0xFFFF) << zeros << bytes({0, 0, 0, 0, 0, 0, 0, 0xF0});
}

// Runs each row through the three encode overloads, which differ in where they get their limit:
// the frame's length, the size of the QByteArray, or a size passed in. With eight bytes everywhere
// they have to agree.
void LdfCodingTest::encodeLayout()
{
    QFETCH(int, size);
    QFETCH(int, offset);
    QFETCH(quint64, raw);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    OneSignalFrame f(size, offset, 8);

    // The raw-pointer variant (bounded by the frame's length).
    ExactBuffer buffer(8);
    // The buffer starts out zeroed, so the row's bytes are copied in first; otherwise the rows
    // about kept neighbours would prove nothing.
    memcpy(buffer.data(), before.constData(), 8);
    f.frame.encode(buffer.data(), raw, QStringLiteral("S"));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), 8), after);

    // The QByteArray variant gives the same bytes.
    QByteArray data = before;
    f.frame.encode(data, raw, QStringLiteral("S"));
    QCOMPARE(data, after);

    // And the sized variant.
    ExactBuffer sized(8);
    memcpy(sized.data(), before.constData(), 8);
    f.frame.encode(sized.data(), 8, raw, QStringLiteral("S"));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sized.data()), 8), after);
}

void LdfCodingTest::decodeLayout_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint64>("raw");

    QTest::newRow("bit 7 of byte 0") << 1 << 7 << bytes({0x80, 0, 0, 0, 0, 0, 0, 0}) << quint64(1);
    // 0x40 sets only bit 6. A reader that counted bits from the wrong end or was off by one would
    // take it for the signal.
    QTest::newRow("bit 6 of byte 0 is not offset 7")
        << 1 << 7 << bytes({0x40, 0, 0, 0, 0, 0, 0, 0}) << quint64(0);
    // The nibbles next to the signal are filled on purpose. Read low byte first the payload is
    // 0xFABCD5; shifted right by 4 and cut to 16 bits it leaves 0xABCD, without the 5 or the F.
    QTest::newRow("16 bits at offset 4")
        << 16 << 4 << bytes({0xD5, 0xBC, 0xFA, 0, 0, 0, 0, 0}) << quint64(0xABCD);
    QTest::newRow("64 bits")
        << 64 << 0 << bytes({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01})
        << quint64(0x0123456789ABCDEFULL);
    // Bytes 1 and 2 read as 0xF234, and the 12-bit width drops the top F to give 0x234.
    QTest::newRow("12 bits at offset 8")
        << 12 << 8 << bytes({0xFF, 0x34, 0xF2, 0xFF, 0, 0, 0, 0}) << quint64(0x234);
}

// The reading counterpart of encodeLayout(): all three decode overloads have to return the row's
// raw value from the same eight bytes.
void LdfCodingTest::decodeLayout()
{
    QFETCH(int, size);
    QFETCH(int, offset);
    QFETCH(QByteArray, data);
    QFETCH(quint64, raw);

    OneSignalFrame f(size, offset, 8);
    ExactBuffer buffer(8);
    memcpy(buffer.data(), data.constData(), 8);
    QCOMPARE(f.frame.decode(buffer.data(), QStringLiteral("S")), raw);
    QCOMPARE(f.frame.decode(buffer.data(), 8, QStringLiteral("S")), raw);
    QCOMPARE(f.frame.decode(data, QStringLiteral("S")), raw);
}

// Covers sizes and positions the tables do not list. It writes a random value over a random
// payload, reads it back, and then compares each bit outside the signal with its state before the
// write.
void LdfCodingTest::roundTripRandom()
{
    // The fixed seed makes every run draw the same sequence, so a failing round comes up again.
    std::mt19937_64 rng(20240601);
    for (int round = 0; round < 2000; ++round) {
        const int size = 1 + int(rng() % 64);
        // Keeps offset + size within 64, so no signal is cut at the frame's end and the round trip
        // has to be exact. A size of 64 leaves only offset 0.
        const int offset = int(rng() % (65 - size));
        OneSignalFrame f(size, offset, 8);
        QByteArray data(8, '\0');
        for (char &c : data)
            c = char(rng());
        const QByteArray before = data;
        const quint64 raw = rng();
        f.frame.encode(data, raw, QStringLiteral("S"));
        // Shifting a 64-bit value by 64 is undefined in C++, so the full width gets its mask
        // separately. The mask is needed because raw is drawn with 64 bits whatever the signal's
        // size.
        const quint64 mask = size == 64 ? ~0ULL : ((1ULL << size) - 1);
        QCOMPARE(f.frame.decode(data, QStringLiteral("S")), raw & mask);
        // Every bit outside the signal is unchanged.
        for (int bit = 0; bit < 64; ++bit) {
            if (bit >= offset && bit < offset + size)
                continue;
            const bool was = (quint8(before[bit / 8]) >> (bit % 8)) & 1;
            const bool now = (quint8(data[bit / 8]) >> (bit % 8)) & 1;
            QCOMPARE(now, was);
        }
    }
}

// Names match exactly, including case. For a name the frame does not hold, encode changes nothing,
// decode gives 0, and getTextValues returns false and leaves both output strings as they were.
void LdfCodingTest::unknownSignalWritesNothing()
{
    OneSignalFrame f(8, 0, 8);
    QByteArray data(8, '\x11');
    f.frame.encode(data, 0xFF, QStringLiteral("s")); // case differs
    f.frame.encode(data, 0xFF, QStringLiteral("Other"));
    QCOMPARE(data, QByteArray(8, '\x11'));
    QCOMPARE(f.frame.decode(data, QStringLiteral("Other")), quint64(0));
    QString text = QStringLiteral("keep"), description = QStringLiteral("keep");
    QVERIFY(!f.frame.getTextValues(reinterpret_cast<unsigned char *>(data.data()),
                                   QStringLiteral("Other"), text, description));
    QCOMPARE(text, QStringLiteral("keep"));
    QCOMPARE(description, QStringLiteral("keep"));
}

// A signal of no bits has nothing to read even in a payload of all ones, and writing it leaves the
// payload alone.
void LdfCodingTest::sizeZeroDecodesZero()
{
    OneSignalFrame f(0, 0, 8);
    QByteArray data(8, '\xFF');
    QCOMPARE(f.frame.decode(data, QStringLiteral("S")), quint64(0));
    f.frame.encode(data, 0, QStringLiteral("S"));
    QCOMPARE(data, QByteArray(8, '\xFF'));
}

void LdfCodingTest::lengthZeroFrameWritesNothing()
{
    // A frame whose file gives no length: the payload of a configured frame
    // built from it starts empty. Nothing may be written past it.
    OneSignalFrame f(16, 4, 0);
    // An allocation of zero bytes, so under the sanitizer even a single byte read or written
    // through the raw pointer is reported. The frame's length of 0 is the only limit this overload
    // has.
    ExactBuffer empty(0);
    f.frame.encode(empty.data(), 0xFFFF, QStringLiteral("S"));
    QCOMPARE(f.frame.decode(empty.data(), QStringLiteral("S")), quint64(0));

    QByteArray none;
    f.frame.encode(none, 0xFFFF, QStringLiteral("S"));
    QVERIFY(none.isEmpty());
    // An array explicitly sized to 0 is tried besides the default-constructed one; encode must not
    // grow either of them to make room.
    QByteArray zeroSized(0, '\0');
    f.frame.encode(zeroSized, 0xFFFF, QStringLiteral("S"));
    QVERIFY(zeroSized.isEmpty());

    // Sized to the frame's data length, the signal fits and round-trips.
    QCOMPARE(f.frame.dataLength(), 3);
    QByteArray sized(f.frame.dataLength(), '\0');
    f.frame.encode(sized, 0xABCD, QStringLiteral("S"));
    QCOMPARE(sized, bytes({0xD0, 0xBC, 0x0A}));
    QCOMPARE(f.frame.decode(sized, QStringLiteral("S")), quint64(0xABCD));
}

void LdfCodingTest::sizedBuffersStayInside_data()
{
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QByteArray>("after");
    // A 16-bit signal at offset 4, raw 0xFFFF, into buffers of 0..3 bytes.
    QTest::newRow("0 bytes") << 0 << QByteArray();
    // Bits 4 to 7 are all that fits in the first byte. A second byte takes eight more bits, and
    // the third takes the last four in its low half, hence 0x0F.
    QTest::newRow("1 byte") << 1 << bytes({0xF0});
    QTest::newRow("2 bytes") << 2 << bytes({0xF0, 0xFF});
    QTest::newRow("3 bytes") << 3 << bytes({0xF0, 0xFF, 0x0F});
}

void LdfCodingTest::sizedBuffersStayInside()
{
    QFETCH(int, bufferSize);
    QFETCH(QByteArray, after);
    OneSignalFrame f(16, 4, 8); // the frame claims 8 bytes; the buffer is what counts

    // The heap block has exactly the row's size, so a write guided by the frame's 8 bytes would
    // run past it and be caught.
    ExactBuffer buffer(bufferSize);
    f.frame.encode(buffer.data(), bufferSize, 0xFFFF, QStringLiteral("S"));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), bufferSize), after);

    QByteArray data(bufferSize, '\0');
    f.frame.encode(data, 0xFFFF, QStringLiteral("S"));
    QCOMPARE(data, after);
}

// Bits beyond the end of the received data count as 0, and the bits that did arrive keep their
// place in the value.
void LdfCodingTest::shortPayloadDecodesOnlyWhatIsThere()
{
    OneSignalFrame f(16, 4, 8);
    // Received LIN frames can carry 0 data bytes.
    ExactBuffer none(0);
    QCOMPARE(f.frame.decode(none.data(), 0, QStringLiteral("S")), quint64(0));
    QCOMPARE(f.frame.decode(QByteArray(), QStringLiteral("S")), quint64(0));
    // A null pointer counts as no data, even when the caller claims 8 bytes.
    QCOMPARE(f.frame.decode(static_cast<const unsigned char *>(nullptr), 8, QStringLiteral("S")),
             quint64(0));

    ExactBuffer one(1, 0xFF);
    // With one byte only bits 4 to 7 are there, four ones, so the value is 0xF. Two bytes below
    // give twelve ones, 0xFFF.
    QCOMPARE(f.frame.decode(one.data(), 1, QStringLiteral("S")), quint64(0xF));
    ExactBuffer two(2, 0xFF);
    QCOMPARE(f.frame.decode(two.data(), 2, QStringLiteral("S")), quint64(0xFFF));

    QString text, description;
    // The call succeeds because the frame knows the signal. Missing data shows as the value 0,
    // whereas an unknown name returns false.
    QVERIFY(f.frame.getTextValues(none.data(), 0, QStringLiteral("S"), text, description));
    QCOMPARE(text, QStringLiteral("0"));
    QVERIFY(f.frame.getTextValues(QByteArray(), QStringLiteral("S"), text, description));
    QCOMPARE(text, QStringLiteral("0"));
}

// requiredLength() is the number of bytes up to the end of the furthest signal. dataLength()
// prefers the frame's own length and uses the required one while that length is 0.
void LdfCodingTest::requiredAndDataLength()
{
    LdfSignal a(QStringLiteral("A"), 8, Scalar, {0}, nullptr, {});
    LdfSignal b(QStringLiteral("B"), 3, Scalar, {0}, nullptr, {});
    LdfSignal huge(QStringLiteral("H"), 200, Scalar, {0}, nullptr, {});
    LdfFrame frame;
    QCOMPARE(frame.requiredLength(), 0);
    QCOMPARE(frame.dataLength(), 0);
    frame.signalOffsets.insert(a.name, SignalOffset{0, &a});
    // B covers bits 21 to 23, so the frame needs exactly 24 bits, 3 bytes; rounding up must not
    // add a fourth.
    frame.signalOffsets.insert(b.name, SignalOffset{21, &b});
    QCOMPARE(frame.requiredLength(), 3);
    QCOMPARE(frame.dataLength(), 3);
    frame.length = 8;
    QCOMPARE(frame.dataLength(), 8);
    // Sizes above 64 bits are coded as 64 bits.
    frame.signalOffsets.insert(huge.name, SignalOffset{0, &huge});
    // Taken at its stated 200 bits, H would ask for 25 bytes; capped at 64 bits it needs 8.
    QCOMPARE(frame.requiredLength(), 8);
    QByteArray data(8, '\0');
    frame.encode(data, ~0ULL, QStringLiteral("H"));
    QCOMPARE(data, QByteArray(8, '\xFF'));
    QCOMPARE(frame.decode(data, QStringLiteral("H")), ~0ULL);
}

namespace {

// Logical 0 "Off", range 1..254 with scale 0.5 and offset -10.
LdfSigEncodingRule offAndRange()
{
    LdfSigEncodingRule rule(QStringLiteral("R"));
    rule.logicalValues.insert(0, QStringLiteral("Off"));
    rule.physicalRanges.append(PhysicalRange{1, 254, 0.5, -10, QString()});
    // The extremes are computed from the entries present at the time of the call, so this comes
    // after the value and the range are added.
    rule.initializeExtremum();
    return rule;
}

} // namespace

// Kind 0 goes by described values and ranges, 3 by BCD digits and 4 by characters. Inside a range
// the physical value is raw * scale + offset, for example 10 * 0.5 - 10 = -5.
void LdfCodingTest::rawToPhysical_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<double>("phys");

    QTest::newRow("described 0 is its own value") << 0 << quint64(0) << 0.0;
    QTest::newRow("range: 10 -> -5") << 0 << quint64(10) << -5.0;
    QTest::newRow("range bounds inclusive: 1") << 0 << quint64(1) << -9.5;
    QTest::newRow("range bounds inclusive: 254") << 0 << quint64(254) << 117.0;
    QTest::newRow("no range holds 255") << 0 << quint64(255) << 0.0;
    // The low 32 bits are 1, which lies in the range, but the range test takes the whole value and
    // finds nothing, so the result is 0.
    QTest::newRow("high bits make it no range") << 0 << quint64(0x100000001ULL) << 0.0;
    // Descriptions are looked up by the low 32 bits, here 0, "Off". The result is nevertheless the
    // whole raw value, not the described key.
    QTest::newRow("described low word") << 0 << quint64(0x100000000ULL) << 4294967296.0;
    QTest::newRow("bcd: a byte above 9 gives 0") << 3 << quint64(10) << 0.0;
    QTest::newRow("bcd: one digit") << 3 << quint64(7) << 7.0;
    QTest::newRow("ascii passes") << 4 << quint64(65) << 65.0;
}

void LdfCodingTest::rawToPhysical()
{
    QFETCH(int, kind);
    QFETCH(quint64, raw);
    QFETCH(double, phys);
    LdfSigEncodingRule rule = offAndRange();
    rule.kind = kind;
    QCOMPARE(rule.rawToPhysicalValue(raw), phys);

    // The signal passes the conversion on to its rule. It is 8 bits wide, yet the rows above 0xFF
    // must give the same result, so the value is not cut to the signal's width on the way.
    LdfSignal signal(QStringLiteral("S"), 8, Scalar, {0}, nullptr, {});
    signal.encoding = &rule;
    QCOMPARE(signal.rawToPhysicalValue(raw), phys);
}

// The inverse is (phys - offset) / scale, rounded to the nearest raw value. Described values are
// tried before ranges, and a value that fits neither gives 0.
void LdfCodingTest::physicalToRaw_data()
{
    QTest::addColumn<QString>("ruleName");
    QTest::addColumn<double>("phys");
    QTest::addColumn<quint64>("raw");

    // A typed value is rarely exact in binary: it takes the nearest raw value.
    QTest::newRow("0.3 with scale 0.1: 2.9999 rounds to 3") << "tenth" << 0.3 << quint64(3);
    QTest::newRow("4.3 % at 0.1 % per bit is 43") << "tenth" << 4.3 << quint64(43);
    // In binary 0.35 / 0.1 comes out just below 3.5, so the nearest raw value is 3 and not 4.
    QTest::newRow("0.35 with scale 0.1 -> 3") << "tenth" << 0.35 << quint64(3);
    QTest::newRow("0.36 with scale 0.1 -> 4") << "tenth" << 0.36 << quint64(4);
    // The range ends at 100 * 0.1 = 10. The value lies slightly above but within the tolerance,
    // and the result must still be 100.
    QTest::newRow("within the tolerance above the top: the top raw value")
        << "tenth" << 10.0000005 << quint64(100);
    QTest::newRow("tolerance below the low bound") << "tenth" << -0.0000005 << quint64(0);
    QTest::newRow("outside every range") << "tenth" << 200.0 << quint64(0);
    QTest::newRow("-5 -> 10") << "offRange" << -5.0 << quint64(10);
    QTest::newRow("0 is a described value") << "offRange" << 0.0 << quint64(0);
    // The range alone would give (0.9 + 10) / 0.5 = 21.8, raw 22. The described value wins: 0.9 is
    // truncated to 0, which is "Off".
    QTest::newRow("0.9 truncates to 0, described") << "offRange" << 0.9 << quint64(0);
    QTest::newRow("-9.5 -> 1") << "offRange" << -9.5 << quint64(1);
    // Raw 0 to 100 maps to 0 down to -50, so the lower raw bound gives the upper physical one. -5
    // / -0.5 is 10, while +5 in the next row is outside.
    QTest::newRow("negative scale: the range turned round") << "negative" << -5.0 << quint64(10);
    QTest::newRow("negative scale: outside") << "negative" << 5.0 << quint64(0);
    // The high digit belongs in byte 0. As byte 0 is the low byte of the raw value, the digits 1,
    // 2 become 0x0201.
    QTest::newRow("bcd: 12 is the bytes 1, 2") << "bcd" << 12.0 << quint64(0x0201);
    QTest::newRow("bcd: negative gives 0") << "bcd" << -3.0 << quint64(0);
    QTest::newRow("ascii truncates") << "ascii" << 65.9 << quint64(65);
    QTest::newRow("ascii, 2^63 and above as unsigned")
        << "ascii" << 9223372036854775808.0 << quint64(0x8000000000000000ULL);
}

void LdfCodingTest::physicalToRaw()
{
    QFETCH(QString, ruleName);
    QFETCH(double, phys);
    QFETCH(quint64, raw);

    LdfSigEncodingRule rule(ruleName);
    if (ruleName == QLatin1String("tenth")) {
        rule.physicalRanges.append(PhysicalRange{0, 100, 0.1, 0, QStringLiteral("V")});
    } else if (ruleName == QLatin1String("offRange")) {
        rule = offAndRange();
    } else if (ruleName == QLatin1String("negative")) {
        rule.physicalRanges.append(PhysicalRange{0, 100, -0.5, 0, QString()});
    } else if (ruleName == QLatin1String("bcd")) {
        rule.kind = 3;
    } else if (ruleName == QLatin1String("ascii")) {
        rule.kind = 4;
    }
    QCOMPARE(rule.physicalToRawValue(phys), raw);
}

// The rule reports the first non-empty unit in the order of its ranges, and "-" when there is
// none. A signal without a rule gives an empty string instead of the dash.
void LdfCodingTest::units()
{
    LdfSigEncodingRule rule(QStringLiteral("U"));
    QCOMPARE(rule.getUnit(), QStringLiteral("-")); // no ranges
    rule.physicalRanges.append(PhysicalRange{0, 10, 1, 0, QString()});
    QCOMPARE(rule.getUnit(), QStringLiteral("-"));
    rule.physicalRanges.append(PhysicalRange{11, 20, 1, 0, QStringLiteral("rpm")});
    rule.physicalRanges.append(PhysicalRange{21, 30, 1, 0, QStringLiteral("km/h")});
    QCOMPARE(rule.getUnit(), QStringLiteral("rpm"));

    LdfSignal signal(QStringLiteral("S"), 8, Scalar, {0}, nullptr, {});
    QCOMPARE(signal.getUnit(), QString()); // no encoding: empty
    signal.encoding = &rule;
    QCOMPARE(signal.getUnit(), QStringLiteral("rpm"));
}

void LdfCodingTest::extremes()
{
    LdfSigEncodingRule ranges(QStringLiteral("R"));
    ranges.physicalRanges.append(PhysicalRange{10, 20, 2, 5, QString()});
    ranges.initializeExtremum();
    QCOMPARE(ranges.minRaw, 0.0); // the minima start at 0
    QCOMPARE(ranges.maxRaw, 20.0);
    QCOMPARE(ranges.minPhy, 0.0);
    // 20 * 2 + 5 = 45. The low end, 10 * 2 + 5 = 25, does not raise the minimum above its starting
    // value of 0.
    QCOMPARE(ranges.maxPhy, 45.0);

    LdfSigEncodingRule negative(QStringLiteral("N"));
    negative.physicalRanges.append(PhysicalRange{0, 250, 0.5, -40, QString()});
    negative.logicalValues.insert(255, QStringLiteral("Invalid"));
    negative.initializeExtremum();
    QCOMPARE(negative.minRaw, 0.0);
    QCOMPARE(negative.minPhy, -40.0);
    // The range reaches only 250 * 0.5 - 40 = 85. The described key 255 counts as a physical value
    // too and lifts the maximum.
    QCOMPARE(negative.maxPhy, 255.0); // raised to the largest key
    QCOMPARE(negative.maxRaw, 255.0);

    LdfSignal signal(QStringLiteral("S"), 8, Scalar, {0}, nullptr, {});
    QCOMPARE(signal.minimumRawValue(), 0.0); // without encoding: the range of the bits
    QCOMPARE(signal.maximumRawValue(), 255.0);
    QCOMPARE(signal.minimumPhyValue(), 0.0);
    QCOMPARE(signal.maximumPhyValue(), 255.0);
    // The signal keeps a pointer to the rule, so the rule has to outlive its use here. From now on
    // the limits come from the rule instead of the 8 bits.
    signal.encoding = &negative;
    QCOMPARE(signal.minimumRawValue(), 0.0);
    QCOMPARE(signal.maximumRawValue(), 255.0);
    QCOMPARE(signal.minimumPhyValue(), -40.0);
    QCOMPARE(signal.maximumPhyValue(), 255.0);

    // Called again, the extremes are recomputed from 0, not accumulated.
    negative.physicalRanges.clear();
    negative.logicalValues.clear();
    negative.initializeExtremum();
    QCOMPARE(negative.minPhy, 0.0);
    QCOMPARE(negative.maxRaw, 0.0);
}

// The keys are inserted out of order and one text appears twice, to fix two rules: lookups and
// lists go by ascending raw value, and duplicate texts are kept.
void LdfCodingTest::descriptions()
{
    LdfSigEncodingRule rule(QStringLiteral("D"));
    rule.logicalValues.insert(2, QStringLiteral("Two"));
    rule.logicalValues.insert(0, QStringLiteral("Zero"));
    rule.logicalValues.insert(1, QStringLiteral("Same"));
    rule.logicalValues.insert(7, QStringLiteral("Same"));
    LdfSignal signal(QStringLiteral("S"), 8, Scalar, {0}, nullptr, {});
    signal.encoding = &rule;

    QString text = QStringLiteral("unchanged");
    QVERIFY(signal.getValueDescription(2, text));
    QCOMPARE(text, QStringLiteral("Two"));
    QVERIFY(signal.getValueDescription(0x100000002ULL, text)); // the low 32 bits count
    QCOMPARE(text, QStringLiteral("Two"));
    text = QStringLiteral("unchanged");
    QVERIFY(!signal.getValueDescription(3, text));
    QCOMPARE(text, QStringLiteral("unchanged"));

    unsigned long long raw = 99;
    QVERIFY(signal.getRawValueByDescription(raw, QStringLiteral("Same")));
    QCOMPARE(raw, 1ULL); // the first in ascending raw order
    raw = 99;
    QVERIFY(!signal.getRawValueByDescription(raw, QStringLiteral("same"))); // case-sensitive
    QCOMPARE(raw, 99ULL);

    // The order is that of the keys 0, 1, 2, 7, so "Same" appears once for 1 and again for 7.
    QCOMPARE(signal.getValueDescriptionTextAll(),
             QStringList({QStringLiteral("Zero"), QStringLiteral("Same"), QStringLiteral("Two"),
                          QStringLiteral("Same")}));
}

void LdfCodingTest::noEncoding()
{
    // A signal without encoding type carries its raw value (it once read
    // as 0 whatever the bus sent).
    LdfSignal signal(QStringLiteral("S"), 8, Scalar, {0}, nullptr, {});
    QCOMPARE(signal.rawToPhysicalValue(12), 12.0);
    // Without a rule the value is truncated, 12.9 to 12; the rounding to the nearest raw value
    // belongs to the ranges.
    QCOMPARE(signal.physicalToRawValue(12.9), 12ULL);
    QCOMPARE(signal.minimumRawValue(), 0.0);
    QCOMPARE(signal.maximumRawValue(), 255.0);
    QCOMPARE(signal.minimumPhyValue(), 0.0);
    QCOMPARE(signal.maximumPhyValue(), 255.0);
    QCOMPARE(signal.valueText(200), QStringLiteral("200"));
    QString text = QStringLiteral("unchanged");
    QVERIFY(!signal.getValueDescription(0, text));
    QCOMPARE(text, QStringLiteral("unchanged"));
    unsigned long long raw = 5;
    QVERIFY(!signal.getRawValueByDescription(raw, QStringLiteral("x")));
    QCOMPARE(raw, 5ULL);
    QVERIFY(signal.getValueDescriptionTextAll().isEmpty());
}

// BCD holds one decimal digit per byte with the high digit first, while the raw value is assembled
// low byte first. The bytes 01 02 are therefore raw 0x0201 but read as 12. For ASCII the physical
// value is simply the raw number.
void LdfCodingTest::bcdAndAsciiValues_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("phys");

    const int bcd = LdfSigEncodingRule::Bcd, ascii = LdfSigEncodingRule::Ascii;
    QTest::newRow("bcd: 0x01 0x02 is 12") << bcd << 16 << bytes({0x01, 0x02}) << "12" << 12.0;
    QTest::newRow("bcd: the first byte is the high digit")
        << bcd << 16 << bytes({0x02, 0x01}) << "21" << 21.0;
    QTest::newRow("bcd: a trailing zero digit counts") << bcd << 16 << bytes({0x01, 0x00}) << "10"
                                                       << 10.0;
    QTest::newRow("bcd: leading zero digits") << bcd << 24 << bytes({0x00, 0x04, 0x02}) << "42"
                                              << 42.0;
    QTest::newRow("bcd: one byte") << bcd << 8 << bytes({0x09}) << "9" << 9.0;
    QTest::newRow("bcd: eight bytes") << bcd << 64
                                      << bytes({0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02})
                                      << "98765432" << 98765432.0;
    // The text marks the bad byte with "?" and keeps the good digit, but the physical value of the
    // whole signal drops to 0.
    QTest::newRow("bcd: a byte that holds no digit") << bcd << 16 << bytes({0x01, 0x0A}) << "1?"
                                                     << 0.0;
    QTest::newRow("ascii: 0x41 0x42 is AB") << ascii << 16 << bytes({0x41, 0x42}) << "AB"
                                            << double(0x4241);
    // Trailing NUL bytes are left out of the text. They still belong to the raw value, where as
    // the high bytes they add nothing: 0x6948.
    QTest::newRow("ascii: NUL bytes pad the end") << ascii << 32 << bytes({0x48, 0x69, 0, 0})
                                                  << "Hi" << double(0x6948);
    QTest::newRow("ascii: unprintable bytes show as dots")
        << ascii << 24 << bytes({0x41, 0x07, 0xC3}) << "A.." << double(0xC30741);
    QTest::newRow("ascii: all NUL is empty") << ascii << 16 << bytes({0, 0}) << "" << 0.0;
}

// Follows each payload through decoding, physical value and text, then back to bytes where the
// value is valid. The text from the frame and the one from the signal must be the same.
void LdfCodingTest::bcdAndAsciiValues()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QFETCH(double, phys);

    LdfSigEncodingRule rule(QStringLiteral("R"));
    rule.kind = kind;
    rule.initializeExtremum();
    OneSignalFrame f(size, 0, data.size());
    f.signal.encoding = &rule;

    const unsigned long long raw = f.frame.decode(data, QStringLiteral("S"));
    QCOMPARE(f.signal.rawToPhysicalValue(raw), phys);
    QString gotText = QStringLiteral("before"), description = QStringLiteral("before");
    QVERIFY(f.frame.getTextValues(data, QStringLiteral("S"), gotText, description));
    QCOMPARE(gotText, text);
    // These rules have no described values, so the description keeps what the caller put in.
    QCOMPARE(description, QStringLiteral("before"));
    QCOMPARE(f.signal.valueText(raw), text);

    // A valid value goes back to the same bytes.
    if (kind == LdfSigEncodingRule::Bcd && !text.contains(QLatin1Char('?'))) {
        // The row with "?" is left out because its physical value is 0, which encodes as zero
        // digits and not as the original bytes. The 0xEE filling shows any byte the encoder fails
        // to write, leading zero digits included.
        QByteArray back(data.size(), '\xEE');
        f.frame.encode(back, f.signal.physicalToRawValue(phys), QStringLiteral("S"));
        QCOMPARE(back, data);
        // The range of a BCD value is its digits'.
        QCOMPARE(f.signal.minimumPhyValue(), 0.0);
        // One digit per byte: two bytes reach 10^2 - 1 = 99, eight bytes 99999999.
        QCOMPARE(f.signal.maximumPhyValue(), std::pow(10.0, data.size()) - 1);
    }
    if (kind == LdfSigEncodingRule::Ascii) {
        // The ASCII rows have at most 32 bits, which a double holds exactly, so the raw value must
        // come back unchanged.
        QCOMPARE(f.signal.physicalToRawValue(phys), raw);
        QCOMPARE(f.signal.maximumRawValue(), std::ldexp(1.0, size) - 1);
    }
}

void LdfCodingTest::bcdFromPhysical_data()
{
    QTest::addColumn<double>("phys");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("12 in two bytes") << 12.0 << bytes({0x01, 0x02});
    // The signal's width decides where the digits go: in two bytes 7 is 00 07, aligned to the end
    // and not to the first byte.
    QTest::newRow("7 in two bytes: a leading zero digit") << 7.0 << bytes({0x00, 0x07});
    QTest::newRow("99, the largest") << 99.0 << bytes({0x09, 0x09});
    QTest::newRow("12.9 truncates to 12") << 12.9 << bytes({0x01, 0x02});
    // A number that does not fit gives 0 as a whole; it is not shortened to its last two digits.
    QTest::newRow("100 has too many digits: 0") << 100.0 << bytes({0x00, 0x00});
    QTest::newRow("negative: 0") << -1.0 << bytes({0x00, 0x00});
}

void LdfCodingTest::bcdFromPhysical()
{
    QFETCH(double, phys);
    QFETCH(QByteArray, data);
    LdfSigEncodingRule rule(QStringLiteral("R"));
    rule.kind = LdfSigEncodingRule::Bcd;
    OneSignalFrame f(16, 0, 2);
    f.signal.encoding = &rule;
    // Filled with 0xEE so that the rows expecting 00 00 show that zeros were really written, not
    // that the encoder left the buffer alone.
    QByteArray out(2, '\xEE');
    f.frame.encode(out, f.signal.physicalToRawValue(phys), QStringLiteral("S"));
    QCOMPARE(out, data);
}

void LdfCodingTest::bcdAndAsciiFromAFile()
{
    // The encodings reach the frame's decoding through the reader.
    LdfTest::LoadedText loaded(LdfTest::basicHeader()
                               + "Signals {\n  Code: 16, {0, 0}, S1, M;\n  Name: 16, {0, 0}, S1, M;\n}\n"
                                 "Frames {\n  F: 0x20, S1, 4 {\n    Code, 0;\n    Name, 16;\n  }\n}\n"
                                 "Signal_encoding_types {\n  B { bcd_value; }\n  A { ascii_value; }\n}\n"
                                 "Signal_representation {\n  B: Code;\n  A: Name;\n}\n");
    QVERIFY(loaded.ok);
    // Frames are keyed by their LIN identifier, 0x20 in the text above. The pointer belongs to the
    // loaded network, so `loaded` has to stay alive while it is used.
    const LdfFrame *frame = loaded.net().frames.value(0x20);
    QVERIFY(frame);
    // Code starts at bit 0 and takes the first two bytes; Name starts at bit 16 and takes the last
    // two.
    const QByteArray data = bytes({0x01, 0x02, 0x41, 0x42});
    QString text, description;
    QVERIFY(frame->getTextValues(data, QStringLiteral("Code"), text, description));
    QCOMPARE(text, QStringLiteral("12"));
    QVERIFY(frame->getTextValues(data, QStringLiteral("Name"), text, description));
    QCOMPARE(text, QStringLiteral("AB"));
    const LdfSignal *code = loaded.net().signalsByName.value(QStringLiteral("Code"));
    QCOMPARE(code->rawToPhysicalValue(frame->decode(data, QStringLiteral("Code"))), 12.0);
}

// "before" in the description column means the string must stay untouched, which is the case
// whenever no described value matches.
void LdfCodingTest::getTextValues_data()
{
    QTest::addColumn<QString>("ruleName");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");

    QTest::newRow("no encoding: the raw value") << "" << quint64(77) << "77" << "before";
    QTest::newRow("description into both") << "offRange" << quint64(0) << "Off" << "Off";
    // 45 * 0.5 - 10 = 12.5. Physical values are printed with six significant digits, so one
    // million turns into 1e+06 and a third into 0.333333 in the rows below.
    QTest::newRow("physical 'g' 6: 12.5") << "offRange" << quint64(45) << "12.5" << "before";
    QTest::newRow("physical 'g' 6: one million") << "million" << quint64(1) << "1e+06"
                                                 << "before";
    QTest::newRow("physical 'g' 6: rounding") << "third" << quint64(1) << "0.333333"
                                              << "before";
}

void LdfCodingTest::getTextValues()
{
    QFETCH(QString, ruleName);
    QFETCH(quint64, raw);
    QFETCH(QString, text);
    QFETCH(QString, description);

    LdfSigEncodingRule rule(ruleName);
    if (ruleName == QLatin1String("offRange"))
        rule = offAndRange();
    else if (ruleName == QLatin1String("million"))
        rule.physicalRanges.append(PhysicalRange{0, 10, 1000000, 0, QString()});
    else if (ruleName == QLatin1String("third"))
        rule.physicalRanges.append(PhysicalRange{0, 10, 1.0 / 3.0, 0, QString()});

    // The signal fills byte 1 of a two-byte frame, so a text taken from byte 0 would show up as a
    // wrong value.
    OneSignalFrame f(8, 8, 2);
    // An empty rule name leaves the signal without an encoding, the case in which the raw value
    // itself is the text.
    if (!ruleName.isEmpty())
        f.signal.encoding = &rule;
    ExactBuffer data(2);
    f.frame.encode(data.data(), raw, QStringLiteral("S"));

    QString gotText = QStringLiteral("before"), gotDescription = QStringLiteral("before");
    QVERIFY(f.frame.getTextValues(data.data(), QStringLiteral("S"), gotText, gotDescription));
    QCOMPARE(gotText, text);
    QCOMPARE(gotDescription, description);
}

// Casting a double that is out of range, or NaN, to an integer is undefined in C++, so these rows
// pin down one result for each such input.
void LdfCodingTest::truncation_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("0") << 0.0 << quint64(0);
    // This is the largest double below 3; it has to give 2, so nothing may be rounded up before
    // the fraction is cut off.
    QTest::newRow("2.9999") << 2.9999999999999996 << quint64(2);
    QTest::newRow("-0.5") << -0.5 << quint64(0);
    // -3.7 is cut to -3, which as an unsigned 64-bit number is 2^64 - 3, the same as ~0 - 2.
    QTest::newRow("-3.7 wraps") << -3.7 << quint64(~0ULL - 2);
    QTest::newRow("2^63") << 9223372036854775808.0 << quint64(1ULL << 63);
    QTest::newRow("2^64 saturates") << 18446744073709551616.0 << ~quint64(0);
    QTest::newRow("nan") << qQNaN() << quint64(0);
    QTest::newRow("+inf") << qInf() << ~quint64(0);
    // Negative infinity stops at the lowest signed 64-bit value, whose bit pattern is 2^63,
    // whereas positive infinity gives all ones.
    QTest::newRow("-inf") << -qInf() << quint64(1ULL << 63);
}

void LdfCodingTest::truncation()
{
    QFETCH(double, value);
    QFETCH(quint64, expected);
    QCOMPARE(quint64(detail::truncToU64(value)), expected);
}

CORVANE_TEST_CLASS(LdfCodingTest);
#include "tst_ldfcoding.moc"
