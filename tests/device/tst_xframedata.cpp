/*
 * Checks how a configured bus frame is filled from a DBC, LDF or FIBEX database or from saved
 * settings, and how it behaves afterwards. The three sample databases are loaded once and shared
 * by the tests, which only read them. Each test fills its own frame through one of the init
 * methods and then checks the payload, send timings, signal values and name that follow. The rest
 * covers channel names, the step of a signal value and what switching a frame on or off does to
 * its timing.
 */
#include "testregistry.h"

#include <device/xframedata.h>

#include <DBCHelper.h>
#include <Vector/DBC.h>
#include <ldfcore/ldffile.h>
#include <ASAM/FIBEX.h>

#include <QtTest>

#include <algorithm>

#include <memory>

// Qt Test runs initTestCase first, then the other slots in the order declared. A failure in
// initTestCase skips the tests, so none of them has to check that the databases were loaded.
class XFrameDataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void defaults();
    void dbcMessage_data();
    void dbcMessage();
    void dbcSignalValues();
    void dbcSignalOutsideMessage();
    void dbcSavedSettings();
    void ldfFrame_data();
    void ldfFrame();
    void ldfFrameWithoutLength();
    void fibexOnOtherBus();
    void fibexFrame();
    void fibexSavedSettings_data();
    void fibexSavedSettings();
    void frameNameByBus_data();
    void frameNameByBus();
    void frameNameReadsObjectByKind();
    void stepForBits_data();
    void stepForBits();
    void channelNames_data();
    void channelNames();
    void compatibleChannelNames_data();
    void compatibleChannelNames();
    void enableResetsTiming();
    void msgTypeNames();

private:
    // Held as members so that the databases outlive the local frames that the tests fill from
    // them.
    Vector::DBC::File m_dbc;
    ASAM::LDF::File m_ldf;
    ASAM::FIBEX::File m_fibex;
};

void XFrameDataTest::initTestCase()
{
    // The DBC reader returns 0 on success, whereas the other two return true, hence the different
    // checks.
    QCOMPARE(m_dbc.load(CorvaneTest::dataPath("configured_frames.dbc")), 0);
    QVERIFY(m_ldf.load(CorvaneTest::dataPath("configured_frames.ldf")));
    QVERIFY2(m_fibex.load(CorvaneTest::dataPath("configured_frames.xml")),
             qPrintable(m_fibex.errorString()));
}

// The state that the init methods start from: no database frame, no timings, the first delay still
// pending. The timing list is empty, so code that takes its first entry must fill the frame
// beforehand.
void XFrameDataTest::defaults()
{
    const XFrameData frame;
    QCOMPARE(frame.busId(), 0);
    QVERIFY(!frame.isEnabled());
    QVERIFY(frame.dbFrame().isNull());
    QVERIFY(frame.sendTimings().isEmpty());
    QVERIFY(frame.signalValues().isEmpty());
    QVERIFY(frame.signalMap().isEmpty());
    QVERIFY(frame.isFirstDelayPending());
    QCOMPARE(frame.startDelay(), 0);
    QCOMPARE(frame.sendCount(), 0u);
    QCOMPARE(frame.txBufferIndex(), quint16(0xFFFF));
    QCOMPARE(frame.msgTypeName(), QStringLiteral("Data"));
}

// In these rows a message with a cycle time gets send limit 0, and one without gets limit 1. An
// identifier that is not found, or a missing network, gives eight zero bytes and a name made from
// the identifier with four hex digits.
void XFrameDataTest::dbcMessage_data()
{
    QTest::addColumn<bool>("withNetwork");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("cycle");
    QTest::addColumn<int>("sendLimit");
    QTest::addColumn<int>("startDelay");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<QString>("key");

    // Temp's start value 50 sits in byte 2.
    QTest::newRow("cyclic") << true << 0x100u << QByteArray::fromHex("0000320000000000") << 100
                            << 0 << 20 << false << "EngineData";
    QTest::newRow("no cycle") << true << 0x200u << QByteArray(2, '\0') << 0 << 1 << 0 << false
                              << "Status";
    QTest::newRow("fd") << true << 0x300u << QByteArray(64, '\0') << 0 << 1 << 0 << true
                        << "FdData";
    // A negative start value is stored in two's complement: fb is -5 in eight bits.
    QTest::newRow("negative start value") << true << 0x500u << QByteArray::fromHex("fb") << 0 << 1
                                          << 0 << false << "Signed";
    QTest::newRow("missing id") << true << 0x7FFu << QByteArray(8, '\0') << 0 << 1 << 0 << false
                                << "0x07FF";
    QTest::newRow("no network") << false << 0x100u << QByteArray(8, '\0') << 0 << 1 << 0 << false
                                << "0x0100";
}

void XFrameDataTest::dbcMessage()
{
    QFETCH(bool, withNetwork);
    QFETCH(quint32, id);
    QFETCH(QByteArray, data);
    QFETCH(int, cycle);
    QFETCH(int, sendLimit);
    QFETCH(int, startDelay);
    QFETCH(bool, fd);
    QFETCH(QString, key);

    XFrameData frame;
    frame.initFromDbcMessage(id, withNetwork ? &m_dbc.network : nullptr, BusCan2);
    QCOMPARE(frame.busId(), int(BusCan2));
    QCOMPARE(frame.id(), id);
    QCOMPARE(frame.data(), data);
    QCOMPARE(frame.isFd(), fd);
    // The frame itself starts switched off, although its single timing entry is marked as enabled;
    // the two switches are separate.
    QVERIFY(!frame.isEnabled());
    QCOMPARE(frame.sendTimings().size(), 1);
    QCOMPARE(frame.sendTimings().first().enabled, quint8(1));
    QCOMPARE(frame.sendTimings().first().cycleTime, cycle);
    QCOMPARE(frame.sendTimings().first().sendLimit, sendLimit);
    QCOMPARE(frame.startDelay(), startDelay);
    QCOMPARE(frame.frameName(), key);
    // The key column does double duty: a name in hex form means that no database message was
    // linked, so the reference must be null exactly then.
    QCOMPARE(frame.dbFrame().isNull(), key.startsWith(QLatin1String("0x")));
}

void XFrameDataTest::dbcSignalValues()
{
    XFrameData frame;
    frame.initFromDbcMessage(0x100, &m_dbc.network, BusCan1);

    QStringList names;
    for (const FrameSignalValue &value : frame.signalValues())
        names << value.signal.signalName();
    // The list is in name order, so it can be compared directly with the sorted keys of the map.
    QCOMPARE(names, (QStringList{"EngineSpeed", "Temp", "Wide"}));
    QCOMPARE(frame.signalMap().keys(), names);

    const FrameSignalValue temp = frame.signalMap().value("Temp");
    QCOMPARE(temp.rawValue, 50.0);
    // Raw 50 becomes 10 in physical units. The step of 12 is the one for an 8-bit signal, as the
    // stepForBits rows show.
    QCOMPARE(temp.phyValue, 10.0);
    QCOMPARE(temp.step, 12.0);
    QCOMPARE(temp.signal.kind, int(DbSignalRef::Dbc));
    QVERIFY(temp.signal.dbcSignal());
    // The reference knows which kind of database it came from, and asking for another kind gives
    // null.
    QVERIFY(!temp.signal.ldfSignal());
}

void XFrameDataTest::dbcSignalOutsideMessage()
{
    // A signal that the database places past its message's length is left
    // out by the reader, with a warning, so its start value is never
    // written past the payload.
    XFrameData frame;
    frame.initFromDbcMessage(0x400, &m_dbc.network, BusCan1);
    QCOMPARE(frame.data(), QByteArray(1, '\0'));
    QCOMPARE(frame.signalValues().size(), 0);
    // The warning belongs to the database file and not to the frame, so it is looked up on the
    // reader.
    QVERIFY(m_dbc.warnings().join(QLatin1Char('\n')).contains(QLatin1String("signal Beyond lies outside message Short")));
}

// Saved settings take precedence over the database: cycle 250 and delay 30 replace the 100 and 20
// that the database gives for this message. The database still supplies the name and the signals.
void XFrameDataTest::dbcSavedSettings()
{
    XFrameData frame;
    const QByteArray saved = QByteArray::fromHex("1000500000000000");
    // The last flag is the saved on/off state, which is taken over as it is; the LIN case below
    // passes true and ends up enabled.
    frame.initFromDbcNetwork(BusCan1, 8, 0x100, saved, 250, 30, false, &m_dbc.network);
    QCOMPARE(frame.data(), saved);
    QVERIFY(!frame.isEnabled());
    QVERIFY(frame.isFirstDelayPending());
    QCOMPARE(frame.sendTimings().size(), 1);
    QCOMPARE(frame.sendTimings().first().cycleTime, 250);
    QCOMPARE(frame.sendTimings().first().sendLimit, 0);
    QCOMPARE(frame.startDelay(), 30);
    QCOMPARE(frame.frameName(), QStringLiteral("EngineData"));
    // Values are decoded from the saved bytes, not taken from the database.
    QCOMPARE(frame.signalMap().value("Temp").rawValue, 80.0);
    // Byte 2 is 0x50, which is raw 80 and gives 40: the same distance of 40 as between raw 50 and
    // 10 for the start value.
    QCOMPARE(frame.signalMap().value("Temp").phyValue, 40.0);
    QCOMPARE(frame.signalMap().value("EngineSpeed").phyValue, 4.0);

    // Only CAN 1 and 2 link the database.
    XFrameData lin;
    lin.initFromDbcNetwork(BusLin1, 8, 0x100, saved, 0, 0, true, &m_dbc.network);
    QVERIFY(lin.dbFrame().isNull());
    QVERIFY(lin.signalValues().isEmpty());
    QVERIFY(lin.isEnabled());
    // The cycle time passed is 0, so the frame gets send limit 1, while the 250 above gave 0.
    QCOMPARE(lin.sendTimings().first().sendLimit, 1);
}

// A frame found in the LDF gets no timing entry at all, unlike a DBC message; one that is not
// found gets a single entry and eight zero bytes.
void XFrameDataTest::ldfFrame_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("timings");
    QTest::addColumn<QString>("key");

    // Level's initial value 200 fills byte 1.
    QTest::newRow("known") << 0x10u << QByteArray::fromHex("00c8") << 0 << "Lights";
    QTest::newRow("missing") << 0x20u << QByteArray(8, '\0') << 1 << "0x20";
    // The search uses the whole identifier, so 0x110 does not find frame 0x10. The name shows only
    // the low eight bits and reads "0x10", which looks like the identifier of a frame that does
    // exist.
    QTest::newRow("beyond 8 bits") << 0x110u << QByteArray(8, '\0') << 1 << "0x10";
}

void XFrameDataTest::ldfFrame()
{
    QFETCH(quint32, id);
    QFETCH(QByteArray, data);
    QFETCH(int, timings);
    QFETCH(QString, key);

    XFrameData frame;
    frame.initFromLdfFrame(id, m_ldf.network, BusLin1);
    QCOMPARE(frame.busId(), int(BusLin1));
    QCOMPARE(frame.data(), data);
    QCOMPARE(frame.sendTimings().size(), timings);
    // A frame found in the LDF has an empty list, and taking the first element of an empty list is
    // not allowed.
    if (timings)
        QCOMPARE(frame.sendTimings().first().sendLimit, 1);
    QCOMPARE(frame.frameName(), key);
    // Only the row that was found has signals to compare. The check relies on the reference being
    // null for the other rows.
    if (!frame.dbFrame().isNull()) {
        const FrameSignalValue level = frame.signalMap().value("Level");
        QCOMPARE(level.rawValue, 200.0);
        QCOMPARE(level.phyValue, 90.0);
        QCOMPARE(frame.signalValues().first().signal.signalName(), QStringLiteral("Level"));
    }
}

// LIN derives a length from identifier bits 4 and 5, and 0x31 has both set, which means 8 bytes.
// The signal crosses byte borders on purpose, to test the bit placement.
void XFrameDataTest::ldfFrameWithoutLength()
{
    // The frame gives no length: identifier 0x31 implies 8 bytes, and its
    // 16-bit signal sits at bit 44.
    XFrameData frame;
    frame.initFromLdfFrame(0x31, m_ldf.network, BusLin2);
    // Bit 44 is bit 4 of byte 5. The value 0x1234 shifted by four bits is 0x12340, so bytes 5 to 7
    // become 40 23 01, lowest byte first.
    QCOMPARE(frame.data(), QByteArray::fromHex("0000000000402301"));
    QCOMPARE(frame.signalMap().value("Counter").rawValue, double(0x1234));
}

void XFrameDataTest::fibexOnOtherBus()
{
    XFrameData frame;
    // The key holds slot, base cycle and repetition. On a CAN bus only the bus is taken over, and
    // the frame gets neither timings nor signals.
    frame.initFromFibexFrame(FibexFrameKey{5, 0, 1}, nullptr, BusCan1);
    QCOMPARE(frame.busId(), int(BusCan1));
    QVERIFY(frame.sendTimings().isEmpty());
    QVERIFY(frame.signalValues().isEmpty());

    // FlexRay without a database: the key's slot and cycles, 32 bytes.
    frame.initFromFibexFrame(FibexFrameKey{5, 2, 4}, nullptr, BusFlexRay1);
    QCOMPARE(frame.slotId(), quint16(5));
    QCOMPARE(frame.baseCycle(), quint8(2));
    QCOMPARE(frame.repetition(), quint8(4));
    QCOMPARE(frame.data(), QByteArray(32, '\0'));
    QCOMPARE(frame.sendTimings().size(), 1);
    QCOMPARE(frame.sendTimings().first().sendLimit, 1);
    QCOMPARE(frame.frameName(), QStringLiteral("0x05"));
}

// Slot 3, base cycle 0 and repetition 2 together select the frame "Wheel". The payload is built
// from the defaults of its signals, and bits without a default stay zero.
void XFrameDataTest::fibexFrame()
{
    XFrameData frame;
    frame.initFromFibexFrame(FibexFrameKey{3, 0, 2}, m_fibex.fibex(), BusFlexRay1);
    QCOMPARE(frame.frameName(), QStringLiteral("Wheel"));
    QCOMPARE(frame.slotId(), quint16(3));
    QCOMPARE(frame.repetition(), quint8(2));
    // Speed's default 100 in bytes 0-1; Angle has none.
    QCOMPARE(frame.data(), QByteArray::fromHex("64000000"));
    // The default 100 is scaled by 0.5, so the physical value is 50.
    QCOMPARE(frame.signalMap().value("Speed").phyValue, 50.0);
    // Angle comes first although Speed occupies the lower bytes, so the list does not follow the
    // bit positions.
    QCOMPARE(frame.signalValues().first().signal.signalName(), QStringLiteral("Angle"));
    QVERIFY(frame.signalValues().first().signal.fibexSignal());
    QCOMPARE(frame.sendTimings().size(), 1);
    // Repetition 2 of a 5 ms cycle.
    QCOMPARE(frame.sendTimings().first().cycleTime, 10);
    QCOMPARE(frame.sendTimings().first().sendLimit, 0);
    QCOMPARE(frame.startDelay(), 0);

    // Another slot of the same database is not found.
    frame.initFromFibexFrame(FibexFrameKey{3, 1, 2}, m_fibex.fibex(), BusFlexRay1);
    // The key must match as a whole: slot 3 is in the database with base cycle 0, but not with 1.
    // The link to "Wheel" from the first init is gone, and the payload falls back to 32 bytes.
    QVERIFY(frame.dbFrame().isNull());
    QCOMPARE(frame.dataLength(), 32);
}

void XFrameDataTest::fibexSavedSettings_data()
{
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<int>("signalCount");
    QTest::newRow("database") << true << 2;
    QTest::newRow("no database") << false << 0;
}

// The saved bytes and fields are restored with or without a database; only the signal values need
// one. After the bus come, in order: frame word, slot, base cycle, repetition, channel bits,
// triggering, payload and the on/off state, with the database and bus last.
void XFrameDataTest::fibexSavedSettings()
{
    QFETCH(bool, withDatabase);
    QFETCH(int, signalCount);
    const QByteArray saved = QByteArray::fromHex("01020304");
    XFrameData frame;
    frame.initFromFibexNetwork(0x0038, 3, 0, 2, 0x03, 1, saved, false,
                               withDatabase ? m_fibex.fibex() : nullptr, BusFlexRay1);
    QVERIFY(frame.isValid());
    QCOMPARE(frame.data(), saved);
    QCOMPARE(frame.frameWord(), quint16(0x0038));
    QCOMPARE(frame.channelBits(), quint8(0x03));
    QCOMPARE(frame.triggering(), quint8(1));
    QCOMPARE(frame.signalValues().size(), signalCount);
    QCOMPARE(frame.sendTimings().size(), 1);
    if (withDatabase) {
        // The values the saved bytes carry, which are what the frame sends:
        // Speed bits 0-15 (0x0201, scaled by 0.5), Angle bits 16-23.
        QCOMPARE(frame.signalMap().value("Speed").rawValue, 513.0);
        QCOMPARE(frame.signalMap().value("Speed").phyValue, 256.5);
        // Speed was read from the map and Angle is read from the list, so both views of the values
        // are checked against the saved bytes.
        const auto entry = std::find_if(frame.signalValues().cbegin(), frame.signalValues().cend(),
                                        [](const FrameSignalValue &value) {
                                            return value.signal.signalName() == "Angle";
                                        });
        // QVERIFY leaves the function when it fails, so the iterator is not dereferenced at the
        // end of the list.
        QVERIFY(entry != frame.signalValues().cend());
        QCOMPARE(entry->rawValue, 3.0);
        // A signal the saved bytes do not hold keeps its default.
        frame.initFromFibexNetwork(0x0038, 3, 0, 2, 0x03, 1, QByteArray::fromHex("01"), false,
                                   m_fibex.fibex(), BusFlexRay1);
        QCOMPARE(frame.signalMap().value("Speed").rawValue, 100.0);
    } else {
        QCOMPARE(frame.sendTimings().first().sendLimit, 1);
    }

    // Any bus but FlexRay keeps the defaults.
    frame.initFromFibexNetwork(0x0038, 3, 0, 2, 0x03, 1, saved, true, m_fibex.fibex(), BusCan1);
    // The frame was valid a moment ago; this init clears it, and neither the saved payload nor the
    // timings survive.
    QVERIFY(!frame.isValid());
    QVERIFY(frame.data().isEmpty());
    QVERIFY(frame.sendTimings().isEmpty());
}

// The message is passed with each bus, but its name is reported only on CAN 1 and CAN 2. The other
// two buses give an empty text and not the hex form used for messages that were not found.
void XFrameDataTest::frameNameByBus_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("key");
    QTest::newRow("CAN 1") << int(BusCan1) << "EngineData";
    QTest::newRow("CAN 2") << int(BusCan2) << "EngineData";
    QTest::newRow("ALL") << int(BusAll) << "";
    QTest::newRow("CANFD 1") << int(BusCanFd1) << "";
}

void XFrameDataTest::frameNameByBus()
{
    QFETCH(int, bus);
    QFETCH(QString, key);
    XFrameData frame;
    frame.initFromDbcMessage(0x100, &m_dbc.network, bus);
    QCOMPARE(frame.frameName(), key);
}

void XFrameDataTest::frameNameReadsObjectByKind()
{
    // A LIN frame moved to a CAN channel still names its LDF frame; it is
    // never read as a DBC message.
    XFrameData frame;
    // The kind of the database object is fixed here, and changing the channel afterwards does not
    // alter it. Choosing the kind from the bus instead would treat an LDF frame as a DBC message.
    frame.initFromLdfFrame(0x10, m_ldf.network, BusLin1);
    frame.setChannelName(QStringLiteral("CAN 1"));
    QCOMPARE(frame.busId(), int(BusCan1));
    QCOMPARE(frame.frameName(), QStringLiteral("Lights"));
    QVERIFY(!frame.dbFrame().dbcMessage());
}

// Up to 31 bits the step is a twentieth of the raw range, rounded down: 255 / 20 gives 12 for 8
// bits, and one bit gives 0. From 32 bits on the width counts modulo 32, so 40 bits give the same
// step as 8.
void XFrameDataTest::stepForBits_data()
{
    QTest::addColumn<unsigned>("bits");
    QTest::addColumn<double>("step");
    QTest::newRow("1") << 1u << 0.0;
    QTest::newRow("8") << 8u << 12.0;
    QTest::newRow("31") << 31u << 107374182.0;
    QTest::newRow("32") << 32u << 0.0;
    QTest::newRow("40") << 40u << 12.0;
}

void XFrameDataTest::stepForBits()
{
    QFETCH(unsigned, bits);
    QFETCH(double, step);
    QCOMPARE(FrameSignalValue::stepForBits(bits), step);
}

// Names must match exactly, including case. Anything else gives bus 15 and does not keep the bus
// set before.
void XFrameDataTest::channelNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bus");
    QTest::newRow("CAN 2") << "CAN 2" << 1;
    QTest::newRow("LIN 1") << "LIN 1" << 2;
    QTest::newRow("CANFD 2") << "CANFD 2" << 7;
    QTest::newRow("unknown") << "CAN 9" << 15;
    QTest::newRow("case") << "can 1" << 15;
}

void XFrameDataTest::channelNames()
{
    QFETCH(QString, name);
    QFETCH(int, bus);
    XFrameData frame;
    frame.setChannelName(name);
    QCOMPARE(frame.busId(), bus);
    // Reading the name back goes through the bus number, so an unknown name is not preserved: the
    // frame then reports whatever busName gives for 15.
    QCOMPARE(frame.channelName(), busName(bus));
}

// A CAN or LIN frame may move only between the two channels of its own kind. The other buses
// tested get the whole list, which has no CANFD entries, so CANFD 1 is not offered its own name.
void XFrameDataTest::compatibleChannelNames_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QStringList>("names");
    const QStringList all{"CAN 1", "CAN 2", "LIN 1", "LIN 2", "FlexRay 1", "ALL"};
    QTest::newRow("CAN 2") << 1 << QStringList{"CAN 1", "CAN 2"};
    QTest::newRow("LIN 1") << 2 << QStringList{"LIN 1", "LIN 2"};
    QTest::newRow("FlexRay") << 4 << all;
    QTest::newRow("CANFD 1") << 6 << all;
}

void XFrameDataTest::compatibleChannelNames()
{
    QFETCH(int, bus);
    QFETCH(QStringList, names);
    QCOMPARE(XBusFrame::compatibleChannelNames(bus), names);
}

// Switching on leaves the timing state alone; switching off resets it, so that the next start
// begins with the first delay again. Whoever enables a frame can therefore rely on the reset done
// when it was last disabled.
void XFrameDataTest::enableResetsTiming()
{
    XFrameData frame;
    frame.initFromDbcMessage(0x100, &m_dbc.network, BusCan1);
    // A second timing is added so that the check covers more than the first entry; the value 77
    // then marks both as running.
    frame.sendTimings().append(FrameSendTiming::forCycle(50));
    for (FrameSendTiming &timing : frame.sendTimings())
        timing.elapsed = 77;
    frame.setFirstDelayPending(false);

    frame.setEnabled(true);
    QVERIFY(frame.isEnabled());
    QVERIFY(!frame.isFirstDelayPending());
    // Index 1 is the timing added above; its elapsed time must survive the switch to enabled.
    QCOMPARE(frame.sendTimings().at(1).elapsed, qint64(77));

    frame.setEnabled(false);
    QVERIFY(!frame.isEnabled());
    QVERIFY(frame.isFirstDelayPending());
    for (const FrameSendTiming &timing : frame.sendTimings())
        QCOMPARE(timing.elapsed, qint64(0));
}

// "Data" is the only type on offer. An unknown name is not ignored: it sets the index to -1 and
// the name to empty, until a valid name is set again.
void XFrameDataTest::msgTypeNames()
{
    XFrameData frame;
    QCOMPARE(XFrameData::msgTypeNames(), QStringList{"Data"});
    frame.setMsgTypeName(QStringLiteral("Remote"));
    QCOMPARE(frame.msgTypeIndex(), -1);
    QCOMPARE(frame.msgTypeName(), QString());
    frame.setMsgTypeName(QStringLiteral("Data"));
    QCOMPARE(frame.msgTypeIndex(), 0);
}

CORVANE_TEST_CLASS(XFrameDataTest);
#include "tst_xframedata.moc"
