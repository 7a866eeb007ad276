/*
 * Tests the protect and check functions of the E2E profiles 1 and 2, from the judging of their
 * arguments over byte layout and counter wrap to the receiver state after whole message sequences.
 * Protect builds a message in a patterned buffer, and check reads it together with a receiver
 * state that is carried from call to call, so the order of the calls decides the result. The
 * return value tells whether the arguments were accepted, while the verdict on a message is left
 * in the state's Status. The last test sends the same calls to a separate reference and compares
 * the answers.
 */
#include "testregistry.h"
#include "e2ereference.h"

#include <simulation/crc.h>
#include <simulation/e2e.h>

#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <array>
#include <cstring>

namespace {

// Counter at bit 8, CRC in byte 0 of an 8-byte message: what the FlexRay
// payload builder uses.
E2E_P01ConfigType p01Config()
{
    // Offsets and length count bits: 8 is the low nibble of byte 1, and 64 makes 8 bytes.
    return {8, 0, 0x1234, E2E_P01_DATAID_BOTH, 64, 2};
}

E2E_P02ConfigType p02Config(std::uint8_t maxDeltaCounterInit = 2)
{
    E2E_P02ConfigType config = {64, {}, maxDeltaCounterInit};
    // The sixteen ids run from 0x10 to 0x79 and all differ, so taking the wrong entry for a
    // counter changes the CRC.
    for (int i = 0; i < 16; ++i)
        config.DataIDList[i] = std::uint8_t(0x10 + i * 7);
    return config;
}

// A receiver that has seen nothing yet: it waits for its first good message, which then sets the
// accepted gap to MaxDeltaCounterInit.
E2E_ReceiverStateType freshState()
{
    return {0, 0, 1, 1, 0, E2E_STATUS_NONEWDATA};
}

using Buffer = std::array<std::uint8_t, 256>;

// Holds 256 bytes, the longest message profile 2 accepts. As 13 is odd, the bytes 0xA0 + i * 13
// are all different modulo 256, so a byte written to the wrong place shows up. Byte 1, for
// example, is 0xAD.
Buffer patternBuffer()
{
    Buffer buffer;
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = std::uint8_t(0xA0 + i * 13);
    return buffer;
}

// The Profile 1 CRC the way a caller of Crc_CalculateCRC8 builds it: start
// 0x00 as a non-first call, every further call from the previous result
// XOR 0xFF, and the last result XOR 0xFF.
std::uint8_t p01CrcByCrcCalls(const E2E_P01ConfigType &config, const QByteArray &dataId,
                              const std::uint8_t *data)
{
    // The id bytes come first, in the order the caller gives them. The data must already hold the
    // counter, since the CRC covers it.
    std::uint8_t crc = Crc_CalculateCRC8(reinterpret_cast<const std::uint8_t *>(dataId.constData()),
                                         std::uint32_t(dataId.size()), 0x00, 0);
    const std::uint32_t crcByte = config.CRCOffset / 8;
    const std::uint32_t count = config.DataLength / 8;
    // Left out when the CRC sits in byte 0, as nothing precedes it.
    if (crcByte > 0)
        crc = Crc_CalculateCRC8(data, crcByte, crc ^ 0xFF, 0);
    // Covers the bytes behind the CRC, if there are some. With CRCOffset 24 and 64 bits the CRC is
    // byte 3: the call above took bytes 0 to 2, and this one takes the 4 bytes 4 to 7. The count
    // is unsigned, so DataLength must be at least 8.
    if (crcByte < count - 1)
        crc = Crc_CalculateCRC8(data + crcByte + 1, count - 1 - crcByte, crc ^ 0xFF, 0);
    return crc ^ 0xFF;
}

// The keys are the words the reference reads a configuration by, so they have to stay in step with
// it.
QJsonObject toJson(const E2E_P01ConfigType &config)
{
    return {{"CounterOffset", config.CounterOffset}, {"CRCOffset", config.CRCOffset},
            {"DataID", config.DataID}, {"DataIDMode", qint64(config.DataIDMode)},
            {"DataLength", config.DataLength}, {"MaxDeltaCounterInit", config.MaxDeltaCounterInit}};
}

QJsonObject toJson(const E2E_P02ConfigType &config)
{
    QJsonArray ids;
    for (std::uint8_t id : config.DataIDList)
        ids.append(id);
    return {{"DataLength", config.DataLength}, {"DataIDList", ids},
            {"MaxDeltaCounterInit", config.MaxDeltaCounterInit}};
}

// Every field that check reads or changes belongs in here: the comparison with the reference sees
// just what this object carries.
QJsonObject toJson(const E2E_ReceiverStateType &state)
{
    return {{"LastValidCounter", state.LastValidCounter}, {"MaxDeltaCounter", state.MaxDeltaCounter},
            {"WaitForFirstData", state.WaitForFirstData}, {"NewDataAvailable", state.NewDataAvailable},
            {"LostData", state.LostData}, {"Status", qint64(state.Status)}};
}

// Lower-case digits, two for each byte. The results are compared as text, so the reference has to
// write its hex the same way.
QString hex(const std::uint8_t *data, int length)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), length).toHex());
}

// A step of a received sequence: a counter (0-15), the same counter with a
// broken CRC (+100), or no new data (-1).
constexpr int NoNewData = -1;
// Larger than any counter, so one number carries both facts: 104 is counter 4 (104 % 100) with a
// broken CRC.
constexpr int BrokenCrc = 100;

} // namespace

class E2ETest : public QObject
{
    Q_OBJECT

private slots:
    void profile1ConfigurationErrors_data();
    void profile1ConfigurationErrors();
    void profile2ConfigurationErrors_data();
    void profile2ConfigurationErrors();
    void profile1Layout_data();
    void profile1Layout();
    void countersWrap();
    void dataIdModeChoosesTheBytes_data();
    void dataIdModeChoosesTheBytes();
    void receivedSequences_data();
    void receivedSequences();
    void profilesMatchReference();
};

// Each refused row breaks one rule, apart from the one that joins null data with a bad length to
// show which is judged first.
void E2ETest::profile1ConfigurationErrors_data()
{
    QTest::addColumn<int>("counterOffset");
    QTest::addColumn<int>("crcOffset");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<bool>("nullConfig");
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<bool>("nullCounterOrState");
    QTest::addColumn<int>("expected");

    QTest::newRow("valid") << 8 << 0 << 64 << false << false << false << int(E2E_E_OK);
    // Offset 232 is byte 29, the last of the 30 bytes that 240 bits make.
    QTest::newRow("longest240") << 232 << 0 << 240 << false << false << false << int(E2E_E_OK);
    // One byte more than the longest length accepted.
    QTest::newRow("dataLength248") << 8 << 0 << 248 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("dataLengthNotWholeBytes") << 8 << 0 << 60 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("dataLength0") << 8 << 0 << 0 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    // The counter has to begin at a nibble, so its offset must be a multiple of 4.
    QTest::newRow("counterOffset2") << 2 << 8 << 64 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    // The CRC fills a whole byte, so its offset must be a multiple of 8.
    QTest::newRow("crcOffset4") << 16 << 4 << 64 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    // Offset 12 is the high nibble of byte 1, and offset 8 puts the CRC into that same byte.
    QTest::newRow("crcSharesTheCounterByte") << 12 << 8 << 64 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    // Offset 64 is byte 8, while the message has bytes 0 to 7.
    QTest::newRow("crcPastTheEnd") << 8 << 64 << 64 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("counterPastTheEnd") << 64 << 0 << 64 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("nullConfig") << 8 << 0 << 64 << true << false << false << int(E2E_E_INPUTERR_NULL);
    QTest::newRow("nullDataValidConfig") << 8 << 0 << 64 << false << true << false << int(E2E_E_INPUTERR_NULL);
    // The length is judged before the data pointer, so the answer is WRONG and not NULL.
    QTest::newRow("nullDataInvalidConfig") << 8 << 0 << 248 << false << true << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("nullCounterOrState") << 8 << 0 << 64 << false << false << true << int(E2E_E_INPUTERR_NULL);
}

// The configuration is judged before any byte of the data or the state is
// touched, and protect and check judge alike.
void E2ETest::profile1ConfigurationErrors()
{
    QFETCH(int, counterOffset);
    QFETCH(int, crcOffset);
    QFETCH(int, dataLength);
    QFETCH(bool, nullConfig);
    QFETCH(bool, nullData);
    QFETCH(bool, nullCounterOrState);
    QFETCH(int, expected);

    E2E_P01ConfigType config = p01Config();
    config.CounterOffset = std::uint16_t(counterOffset);
    config.CRCOffset = std::uint16_t(crcOffset);
    config.DataLength = std::uint16_t(dataLength);
    const E2E_P01ConfigType *configArg = nullConfig ? nullptr : &config;
    Buffer data = patternBuffer();
    // Kept to prove that a refused call wrote nothing.
    const Buffer original = data;
    std::uint8_t counter = 7;
    E2E_ReceiverStateType state = freshState();
    // Differs from both the fresh value 0 and the configured 2. A check that went ahead would
    // raise it or set it to 2, so a remaining 3 shows that the state was left alone.
    state.MaxDeltaCounter = 3;

    QCOMPARE(int(E2E_P01Protect(configArg, nullCounterOrState ? nullptr : &counter,
                                nullData ? nullptr : data.data())),
             expected);
    if (expected != E2E_E_OK) {
        QVERIFY(data == original);
        QCOMPARE(counter, std::uint8_t(7));
    }
    // Undoes what a successful protect wrote. The pattern need not carry a matching CRC: the
    // return value expected here speaks of the arguments, not of the message.
    data = original;
    QCOMPARE(int(E2E_P01Check(configArg, nullCounterOrState ? nullptr : &state,
                              nullData ? nullptr : data.data())),
             expected);
    if (expected != E2E_E_OK)
        QCOMPARE(state.MaxDeltaCounter, std::uint8_t(3));
}

void E2ETest::profile2ConfigurationErrors_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<bool>("nullConfig");
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<bool>("nullCounterOrState");
    QTest::addColumn<int>("expected");

    // Two bytes, the least that has room for the CRC and the counter.
    QTest::newRow("shortest16") << 16 << false << false << false << int(E2E_E_OK);
    // 2048 bits are 256 bytes, exactly the size of Buffer; a longer accepted length would need a
    // larger one.
    QTest::newRow("longest2048") << 2048 << false << false << false << int(E2E_E_OK);
    QTest::newRow("dataLength8") << 8 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("dataLength2056") << 2056 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("dataLengthNotWholeBytes") << 20 << false << false << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("nullConfig") << 64 << true << false << false << int(E2E_E_INPUTERR_NULL);
    QTest::newRow("nullDataValidConfig") << 64 << false << true << false << int(E2E_E_INPUTERR_NULL);
    // As in profile 1, the bad length wins over the null data.
    QTest::newRow("nullDataInvalidConfig") << 8 << false << true << false << int(E2E_E_INPUTERR_WRONG);
    QTest::newRow("nullCounterOrState") << 64 << false << false << true << int(E2E_E_INPUTERR_NULL);
}

// Follows the scheme of the profile 1 test. There are no offsets to vary, as this configuration
// has a length but no positions for CRC and counter.
void E2ETest::profile2ConfigurationErrors()
{
    QFETCH(int, dataLength);
    QFETCH(bool, nullConfig);
    QFETCH(bool, nullData);
    QFETCH(bool, nullCounterOrState);
    QFETCH(int, expected);

    E2E_P02ConfigType config = p02Config();
    config.DataLength = std::uint16_t(dataLength);
    const E2E_P02ConfigType *configArg = nullConfig ? nullptr : &config;
    Buffer data = patternBuffer();
    const Buffer original = data;
    std::uint8_t counter = 7;
    E2E_ReceiverStateType state = freshState();
    state.MaxDeltaCounter = 3;

    QCOMPARE(int(E2E_P02Protect(configArg, nullCounterOrState ? nullptr : &counter,
                                nullData ? nullptr : data.data())),
             expected);
    if (expected != E2E_E_OK) {
        QVERIFY(data == original);
        QCOMPARE(counter, std::uint8_t(7));
    }
    data = original;
    QCOMPARE(int(E2E_P02Check(configArg, nullCounterOrState ? nullptr : &state,
                              nullData ? nullptr : data.data())),
             expected);
    if (expected != E2E_E_OK)
        QCOMPARE(state.MaxDeltaCounter, std::uint8_t(3));
}

// Together the rows put the CRC first, in the middle and last, and the counter into both nibbles,
// so each way of splitting the data around the CRC is used.
void E2ETest::profile1Layout_data()
{
    QTest::addColumn<int>("counterOffset");
    QTest::addColumn<int>("crcOffset");
    QTest::addColumn<int>("dataLength");

    QTest::newRow("counterLowNibbleOfByte1CrcInByte0") << 8 << 0 << 64;
    QTest::newRow("counterHighNibbleOfByte1") << 12 << 0 << 64;
    QTest::newRow("crcInTheMiddle") << 0 << 24 << 64;
    QTest::newRow("crcInTheLastByte") << 4 << 56 << 64;
}

// Protect writes the counter into its nibble, the CRC over the data id and
// every other byte into the CRC byte, touches nothing else, and advances.
void E2ETest::profile1Layout()
{
    QFETCH(int, counterOffset);
    QFETCH(int, crcOffset);
    QFETCH(int, dataLength);

    E2E_P01ConfigType config = p01Config();
    config.CounterOffset = std::uint16_t(counterOffset);
    config.CRCOffset = std::uint16_t(crcOffset);
    config.DataLength = std::uint16_t(dataLength);
    Buffer data = patternBuffer();
    const Buffer original = data;
    // Protect writes 9 and hands back 10. Byte 1 of the pattern, 0xAD, becomes 0xA9 with offset 8
    // and 0x9D with offset 12.
    std::uint8_t counter = 9;
    QCOMPARE(int(E2E_P01Protect(&config, &counter, data.data())), int(E2E_E_OK));
    QCOMPARE(counter, std::uint8_t(10));

    const int counterByte = counterOffset / 8;
    const bool lowNibble = counterOffset % 8 == 0;
    QCOMPARE(int(data[counterByte] & (lowNibble ? 0x0F : 0xF0)), lowNibble ? 9 : 0x90);
    // The neighbouring nibble belongs to the payload and has to survive.
    QCOMPARE(int(data[counterByte] & (lowNibble ? 0xF0 : 0x0F)),
             int(original[counterByte] & (lowNibble ? 0xF0 : 0x0F)));
    // Computed from the protected data, because the CRC covers the counter just written. The id
    // 0x1234 enters with its low byte first, hence 34 12.
    QCOMPARE(data[crcOffset / 8], p01CrcByCrcCalls(config, QByteArray::fromHex("3412"), data.data()));
    // Runs over the whole buffer and not just the 8 bytes of the message, so a write past its end
    // is found too.
    for (int i = 0; i < int(data.size()); ++i) {
        if (i != counterByte && i != crcOffset / 8)
            QCOMPARE(data[i], original[i]);
    }
}

// The profiles differ in range and in order. Profile 1 writes the counter and then advances it
// through 0 to 14; profile 2 advances it through 0 to 15 and then writes it. A caller therefore
// passes the number to be sent to profile 1, but the one before it to profile 2.
void E2ETest::countersWrap()
{
    const E2E_P01ConfigType config1 = p01Config();
    const E2E_P02ConfigType config2 = p02Config();
    Buffer data = patternBuffer();
    // 14 is the last counter of profile 1: it still goes out, and the next one is 0.
    std::uint8_t counter = 14;
    QCOMPARE(int(E2E_P01Protect(&config1, &counter, data.data())), int(E2E_E_OK));
    QCOMPARE(int(data[1] & 0x0F), 14);
    QCOMPARE(counter, std::uint8_t(0));

    // Profile 2 steps from 15 to 0 before writing, so 0 goes out, and the following call sends 1.
    counter = 15;
    QCOMPARE(int(E2E_P02Protect(&config2, &counter, data.data())), int(E2E_E_OK));
    QCOMPARE(counter, std::uint8_t(0));
    QCOMPARE(int(data[1] & 0x0F), 0);
    QCOMPARE(int(E2E_P02Protect(&config2, &counter, data.data())), int(E2E_E_OK));
    QCOMPARE(counter, std::uint8_t(1));
    QCOMPARE(int(data[1] & 0x0F), 1);
}

void E2ETest::dataIdModeChoosesTheBytes_data()
{
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<int>("counter");
    QTest::addColumn<bool>("lowCounts");
    QTest::addColumn<bool>("highCounts");

    QTest::newRow("bothEvenCounter") << quint32(E2E_P01_DATAID_BOTH) << 4 << true << true;
    QTest::newRow("bothOddCounter") << quint32(E2E_P01_DATAID_BOTH) << 5 << true << true;
    QTest::newRow("altEvenCounterUsesLow") << quint32(E2E_P01_DATAID_ALT) << 4 << true << false;
    QTest::newRow("altOddCounterUsesHigh") << quint32(E2E_P01_DATAID_ALT) << 5 << false << true;
    // An odd counter, because with an even one the alternating mode would use the low byte as well
    // and the two could not be told apart.
    QTest::newRow("lowOnly") << quint32(E2E_P01_DATAID_LOW) << 5 << true << false;
    // Odd for the same reason: the high byte alone sets the alternating mode apart from low and
    // both.
    QTest::newRow("unknownModeActsAsAlt") << quint32(9) << 5 << false << true;
}

// Which data-id bytes enter the CRC: changing a byte that counts changes
// the CRC, changing one that does not leaves it.
void E2ETest::dataIdModeChoosesTheBytes()
{
    QFETCH(quint32, mode);
    QFETCH(int, counter);
    QFETCH(bool, lowCounts);
    QFETCH(bool, highCounts);

    // Data and counter are the same in each call, so a different result can come from the data id
    // alone. With CRCOffset 0 the CRC is byte 0.
    auto crcFor = [&](std::uint16_t dataId) {
        E2E_P01ConfigType config = p01Config();
        config.DataID = dataId;
        config.DataIDMode = E2E_P01DataIDMode(mode);
        Buffer data = patternBuffer();
        std::uint8_t value = std::uint8_t(counter);
        E2E_P01Protect(&config, &value, data.data());
        return data[0];
    };
    const std::uint8_t base = crcFor(0x1234);
    // 0x12A5 differs from the base in the low byte, 0x7734 in the high byte. A CRC-8 over equally
    // long input changes whenever a single byte does, so a chance match cannot spoil the result.
    QCOMPARE(crcFor(0x12A5) != base, lowCounts);
    QCOMPARE(crcFor(0x7734) != base, highCounts);
}

void E2ETest::receivedSequences_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("maxDeltaCounterInit");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("lastValidCounter");
    QTest::addColumn<int>("maxDeltaCounter");
    QTest::addColumn<int>("lostData");

    const QList<int> noData15{NoNewData, NoNewData, NoNewData, NoNewData, NoNewData,
                              NoNewData, NoNewData, NoNewData, NoNewData, NoNewData,
                              NoNewData, NoNewData, NoNewData, NoNewData, NoNewData};
    // One status for each silent step; 0x01 means that no new data came.
    const QList<int> noStatus15{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    // Both profiles follow the same rules for the state: each check raises MaxDeltaCounter by one
    // up to a limit, and an accepted message sets it back to the configured 2. A refused or
    // missing message leaves it raised.
    for (int profile : {1, 2}) {
        const QByteArray p = "p" + QByteArray::number(profile);
        QTest::newRow(p + "FirstGoodIsInitial") << profile << 2 << QList<int>{3} << QList<int>{0x04} << 3 << 2 << 0;
        QTest::newRow(p + "NextIsOk") << profile << 2 << QList<int>{3, 4} << QList<int>{0x04, 0x00} << 4 << 2 << 0;
        // The first message sets the gap to 2 and the repeated one raises it to 3. As a repetition
        // is not accepted as new, 3 remains.
        QTest::newRow(p + "RepeatedKeepsState")
            << profile << 2 << QList<int>{3, 3} << QList<int>{0x04, 0x08} << 3 << 3 << 0;
        // The second check raises the limit from 2 to 3, and 6 - 3 = 3 just fits. Two messages, 4
        // and 5, are counted as lost, and the limit returns to 2.
        QTest::newRow(p + "GapWithinMaxDeltaLosesSome")
            << profile << 2 << QList<int>{3, 6} << QList<int>{0x04, 0x20} << 6 << 2 << 2;
        // 7 - 3 = 4 exceeds the raised limit of 3, so the message is refused and 3 stays the last
        // valid counter.
        QTest::newRow(p + "GapBeyondMaxDeltaIsWrongSequence")
            << profile << 2 << QList<int>{3, 7} << QList<int>{0x04, 0x40} << 3 << 3 << 0;
        // The counter of a broken message is not taken over, so the last valid one remains 3.
        QTest::newRow(p + "WrongCrcKeepsState")
            << profile << 2 << QList<int>{3, 4 + BrokenCrc} << QList<int>{0x04, 0x02} << 3 << 3 << 0;
        // A broken message does not end the wait for the first one: the good 9 after it is still
        // reported as initial.
        QTest::newRow(p + "WrongCrcBeforeTheFirstGood")
            << profile << 2 << QList<int>{3 + BrokenCrc, 9} << QList<int>{0x02, 0x04} << 9 << 2 << 0;
        // Fifteen raises from 2 would give 17; the limit stops at the highest counter value of the
        // profile, 14 or 15.
        QTest::newRow(p + "NoNewDataRaisesMaxDelta")
            << profile << 2 << QList<int>{3} + noData15 << QList<int>{0x04} + noStatus15 << 3
            << (profile == 1 ? 14 : 15) << 0;
        // After a silence a larger gap is accepted.
        QTest::newRow(p + "SilenceWidensTheAcceptedGap")
            << profile << 2 << QList<int>{3, NoNewData, NoNewData, 8} << QList<int>{0x04, 0x01, 0x01, 0x20}
            << 8 << 2 << 4;
        // The gap from 3 to 5 counts one lost message, and 6 follows in order and sets the count
        // back to 0.
        QTest::newRow(p + "LostDataClearedByTheNextInOrder")
            << profile << 2 << QList<int>{3, 5, 6} << QList<int>{0x04, 0x20, 0x00} << 6 << 2 << 0;
    }
    QTest::newRow("p1CounterWrapsAfter14") << 1 << 2 << QList<int>{14, 0} << QList<int>{0x04, 0x00} << 0 << 2 << 0;
    // Profile 1 counts modulo 15, so from 13 to 1 is 1 - 13 + 15 = 3 steps, with 14 and 0 lost.
    QTest::newRow("p1GapOverTheWrap") << 1 << 2 << QList<int>{13, 1} << QList<int>{0x04, 0x20} << 1 << 2 << 2;
    QTest::newRow("p2CounterWrapsAfter15") << 2 << 2 << QList<int>{15, 0} << QList<int>{0x04, 0x00} << 0 << 2 << 0;
    // Profile 2 counts modulo 16: from 14 to 1 is 3 steps, with 15 and 0 lost.
    QTest::newRow("p2GapOverTheWrap") << 2 << 2 << QList<int>{14, 1} << QList<int>{0x04, 0x20} << 1 << 2 << 2;
}

void E2ETest::receivedSequences()
{
    QFETCH(int, profile);
    QFETCH(int, maxDeltaCounterInit);
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, statuses);
    QFETCH(int, lastValidCounter);
    QFETCH(int, maxDeltaCounter);
    QFETCH(int, lostData);

    E2E_P01ConfigType config1 = p01Config();
    config1.MaxDeltaCounterInit = std::uint8_t(maxDeltaCounterInit);
    const E2E_P02ConfigType config2 = p02Config(std::uint8_t(maxDeltaCounterInit));
    // Shared by all steps of the row, since each check builds on what the previous one left.
    E2E_ReceiverStateType state = freshState();
    QList<int> seen;
    for (int step : qAsConst(steps)) {
        Buffer data = patternBuffer();
        // The caller has to set this before each check. Without new data the check gets the bare
        // pattern, which was never protected.
        state.NewDataAvailable = step != NoNewData;
        if (step != NoNewData) {
            const int counter = step % BrokenCrc;
            if (profile == 1) {
                std::uint8_t value = std::uint8_t(counter);
                QCOMPARE(int(E2E_P01Protect(&config1, &value, data.data())), int(E2E_E_OK));
            } else {
                // Profile 2 advances before it writes, so it is given the counter before the
                // wanted one; for 0 that is 15.
                std::uint8_t value = std::uint8_t((counter + 15) & 0x0F);
                QCOMPARE(int(E2E_P02Protect(&config2, &value, data.data())), int(E2E_E_OK));
            }
            if (step >= BrokenCrc)
                data[0] ^= 0x01; // both layouts keep the CRC in byte 0
        }
        // A broken or repeated message still returns E2E_E_OK, as the arguments are fine; the
        // verdict is read from the state.
        const std::uint8_t result = profile == 1 ? E2E_P01Check(&config1, &state, data.data())
                                                 : E2E_P02Check(&config2, &state, data.data());
        QCOMPARE(int(result), int(E2E_E_OK));
        seen.append(int(state.Status));
    }
    QCOMPARE(seen, statuses);
    QCOMPARE(int(state.LastValidCounter), lastValidCounter);
    QCOMPARE(int(state.MaxDeltaCounter), maxDeltaCounter);
    QCOMPARE(int(state.LostData), lostData);
}

// Both profiles against a Python re-implementation made from their
// definitions, over a table of configurations, every counter value and
// random data, and a random received sequence for each configuration.
void E2ETest::profilesMatchReference()
{
    // A machine that cannot run the reference skips the test instead of failing it.
    const QString reason = E2EReference::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));

    // A fixed seed, so each run makes the same requests and a mismatch can be repeated.
    QRandomGenerator random(4711);
    // Besides usable layouts the table holds the counter offset 2 and the length 248, which both
    // sides must refuse. The unknown mode 7 and a MaxDeltaCounterInit of 0 have to be treated
    // alike as well.
    const QList<E2E_P01ConfigType> configs1{
        {8, 0, 0x1234, E2E_P01_DATAID_BOTH, 64, 5},  {12, 0, 0xBEEF, E2E_P01_DATAID_ALT, 64, 1},
        {0, 8, 0x00FF, E2E_P01_DATAID_LOW, 16, 3},   {4, 56, 0xA55A, E2E_P01_DATAID_ALT, 64, 2},
        {36, 120, 0x0101, E2E_P01_DATAID_BOTH, 128, 4}, {232, 0, 0xFFFF, E2E_P01DataIDMode(7), 240, 14},
        {60, 8, 0x8001, E2E_P01_DATAID_BOTH, 64, 0}, {2, 8, 0x1234, E2E_P01_DATAID_BOTH, 64, 2},
        {8, 0, 0x1234, E2E_P01_DATAID_BOTH, 248, 2}};
    QList<E2E_P02ConfigType> configs2;
    // The lengths 8 and 20 are there to be refused.
    for (int length : {16, 24, 64, 256, 2048, 8, 20}) {
        E2E_P02ConfigType config = {std::uint16_t(length), {}, std::uint8_t(random.bounded(16))};
        for (std::uint8_t &id : config.DataIDList)
            id = std::uint8_t(random.bounded(256));
        configs2.append(config);
    }

    // The requests and our results grow in step: the entry at index i of one belongs to index i of
    // the other.
    QJsonArray requests;
    QList<QJsonObject> ours;
    // Just the first bytes are random; the rest of the buffer keeps the pattern.
    auto randomData = [&random](int bytes) {
        Buffer data = patternBuffer();
        for (int i = 0; i < bytes; ++i)
            data[size_t(i)] = std::uint8_t(random.bounded(256));
        return data;
    };
    // Protect every counter value, then check a random sequence of messages
    // (in order, repeated, skipped, broken, missing) from our own state.
    auto addProfile = [&](int profile, auto config, auto protect, auto check) {
        const int bytes = qMin(256, config.DataLength / 8);
        // Runs to 15 for profile 1 too, although its own counters end at 14, so both sides must
        // also agree on that value.
        for (int counter = 0; counter < 16; ++counter) {
            Buffer data = randomData(bytes);
            // The data is turned into text before protect changes it, so the reference starts from
            // the same input.
            QJsonObject request{{"kind", profile == 1 ? "p01protect" : "p02protect"}, {"config", toJson(config)},
                                {"counter", counter}, {"data", hex(data.data(), bytes)}};
            std::uint8_t value = std::uint8_t(counter);
            const int ret = protect(&config, &value, data.data());
            requests.append(request);
            ours.append({{"ret", ret}, {"counter", value}, {"data", hex(data.data(), bytes)}});
        }
        E2E_ReceiverStateType state = freshState();
        std::uint8_t sent = std::uint8_t(random.bounded(15));
        for (int step = 0; step < 24; ++step) {
            // Adds 0 to 3, as the upper bound is exclusive: 0 repeats the counter, 1 follows in
            // order, and 2 or 3 leave a gap.
            sent = std::uint8_t((sent + random.bounded(0, 4)) % (profile == 1 ? 15 : 16));
            Buffer data = randomData(bytes);
            std::uint8_t value = sent;
            protect(&config, &value, data.data());
            // About one message in eight is broken. The mask is 1 to 255 and never 0, so byte 0
            // really changes, whether it holds the CRC or is covered by it.
            if (random.bounded(8) == 0)
                data[0] ^= std::uint8_t(1 + random.bounded(255));
            state.NewDataAvailable = random.bounded(6) != 0;
            // Carries our state as it is before the check. Each request therefore stands on its
            // own, and a difference in one step does not spread to the later ones.
            QJsonObject request{{"kind", profile == 1 ? "p01check" : "p02check"}, {"config", toJson(config)},
                                {"state", toJson(state)}, {"data", hex(data.data(), bytes)}};
            const int ret = check(&config, &state, data.data());
            requests.append(request);
            ours.append({{"ret", ret}, {"state", toJson(state)}});
        }
    };
    for (const E2E_P01ConfigType &config : configs1)
        addProfile(1, config, E2E_P01Protect, E2E_P01Check);
    for (const E2E_P02ConfigType &config : qAsConst(configs2))
        addProfile(2, config, E2E_P02Protect, E2E_P02Check);

    QJsonArray answers;
    QString error;
    // All requests go to the reference in a single run, which has to answer them in the same
    // order.
    QVERIFY2(E2EReference::run(requests, &answers, &error), qPrintable(error));
    for (int i = 0; i < requests.size(); ++i) {
        // Should an answer be missing, this becomes an empty object and the comparison fails.
        QJsonObject theirs = answers.at(i).toObject();
        QJsonObject mine = ours.at(i);
        if (mine.value("ret").toInt() != E2E_E_OK) {
            // A refused call changes nothing, so only the verdict compares.
            theirs = {{"ret", theirs.value("ret")}};
            mine = {{"ret", mine.value("ret")}};
        }
        // Compares whole objects whatever the order of their keys: the return value with counter
        // and data after a protect, or with the full state after a check.
        QVERIFY2(mine == theirs,
                 qPrintable(QStringLiteral("request %1\n ours %2\n reference %3")
                                .arg(QString::fromUtf8(QJsonDocument(requests.at(i).toObject()).toJson(QJsonDocument::Compact)),
                                     QString::fromUtf8(QJsonDocument(mine).toJson(QJsonDocument::Compact)),
                                     QString::fromUtf8(QJsonDocument(theirs).toJson(QJsonDocument::Compact)))));
    }
}

CORVANE_TEST_CLASS(E2ETest);

#include "tst_e2e.moc"
