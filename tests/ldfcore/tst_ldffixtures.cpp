// The hand-made fixture networks (LIN 2.0, 2.1, 2.2) read whole, and the
// coding of their frames.
#include "ldftesthelpers.h"
#include "testregistry.h"

#include <QtTest>

using namespace ASAM::LDF;

namespace {

// An event-triggered frame may hold a null pointer for a name it could not resolve. Writing it as
// "<null>" keeps its position in the list and avoids reading through it.
QStringList names(const QList<LdfFrame *> &frames)
{
    QStringList out;
    for (const LdfFrame *frame : frames)
        out.append(frame ? frame->name : QStringLiteral("<null>"));
    return out;
}

// Goes through the list of entries and not the delays, which are looked up by name: the list keeps
// the order of the table.
QStringList entryNames(const LdfScheduleTable *table)
{
    QStringList out;
    for (const ScheduleEntry &entry : table->entries)
        out.append(entry.name);
    return out;
}

} // namespace

// Each test loads its fixture into a File of its own, so the tests share nothing and may run in
// any order. The first one checks counts and links for all three files; the others check single
// values of one network, and the Coding tests then pack and unpack payloads with its frames.
class LdfFixturesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyFixtureLoadsCleanly_data();
    void everyFixtureLoadsCleanly();
    void bodyLin21();
    void bodyLin21Coding();
    void seatLin20();
    void climateLin22();
    void climateLin22Coding();
};

void LdfFixturesTest::everyFixtureLoadsCleanly_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("signalCount");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("tables");
    // The counts are nodes with the master included, signals, frames and schedule tables, in that
    // order. A change to a fixture has to be followed here.
    QTest::newRow("body_lin21") << "body_lin21.ldf" << 4 << 18 << 7 << 3;
    QTest::newRow("seat_lin20") << "seat_lin20.ldf" << 4 << 9 << 4 << 2;
    QTest::newRow("climate_lin22") << "climate_lin22.ldf" << 5 << 14 << 5 << 4;
}

void LdfFixturesTest::everyFixtureLoadsCleanly()
{
    QFETCH(QString, fileName);
    QFETCH(int, nodes);
    QFETCH(int, signalCount);
    QFETCH(int, frames);
    QFETCH(int, tables);
    File file;
    QVERIFY(file.load(CorvaneTest::dataPath(fileName)));
    // A fixture must load without a single warning; if there are any, they are printed as the
    // reason of the failure.
    QVERIFY2(file.messages().isEmpty(), qPrintable(file.messages().join(QLatin1Char('\n'))));
    QCOMPARE(file.network->nodes.size(), nodes);
    QCOMPARE(file.network->signalsByName.size(), signalCount);
    QCOMPARE(file.network->frames.size(), frames);
    QCOMPARE(file.network->scheduleTables.size(), tables);
    // Every signal of every frame is a signal of the network.
    for (const LdfFrame *frame : qAsConst(file.network->frames)) {
        // The publisher is a pointer found by name, so null would mean that the name matched no
        // node.
        QVERIFY(frame->publisher);
        // Looks each signal up again by its name and compares addresses, so a frame that held a
        // copy of the signal would fail.
        for (const SignalOffset &entry : frame->signalOffsets)
            QCOMPARE(file.network->signalsByName.value(entry.signal->name), entry.signal);
        // The bytes up to the end of the furthest signal have to fit in the length that the file
        // declares for the frame.
        QVERIFY(frame->requiredLength() <= frame->length);
    }
}

void LdfFixturesTest::bodyLin21()
{
    File file;
    QVERIFY(file.load(CorvaneTest::dataPath(QStringLiteral("body_lin21.ldf"))));
    // A reference into file, and so are the pointers taken from it below; they are good as long as
    // file is in scope.
    const LdfNetwork &net = *file.network;
    QCOMPARE(net.name, QStringLiteral("body_lin21"));
    QCOMPARE(net.protocolVersion, QStringLiteral("2.1"));
    QCOMPARE(net.languageVersion, QStringLiteral("2.1"));
    QCOMPARE(net.speed, 19.2);

    auto *bcm = static_cast<LdfMasterNode *>(net.nodes.value(QStringLiteral("BCM")));
    // Checked before the members that only a master has, because the static_cast above would
    // accept a slave just as well.
    QCOMPARE(bcm->type, Master);
    QCOMPARE(bcm->timeBase, 5.0);
    QCOMPARE(bcm->jitter, 0.1);
    QCOMPARE(net.nodes.value(QStringLiteral("MirrorCtl"))->type, Slave);

    // Two byte-array signals in one section, each with its own values.
    const LdfSignal *serial = net.signalsByName.value(QStringLiteral("Mirror_Serial"));
    QCOMPARE(serial->valueType, ByteArray);
    // One value per byte: 32 bits give four, zeros included.
    QCOMPARE(serial->initValue, QVector<short>({0, 0, 0, 0}));
    QCOMPARE(serial->size, quint8(32));
    const LdfSignal *calib = net.signalsByName.value(QStringLiteral("Mirror_Calib"));
    QCOMPARE(calib->valueType, ByteArray);
    QCOMPARE(calib->initValue, QVector<short>({0x12, 0x34}));
    // The signals after them were read.
    QVERIFY(net.signalsByName.contains(QStringLiteral("DoorFR_Event")));
    // The list holds shorts, so 0x8000 is stored as -32768. The bits are intact, but the value has
    // to go through quint16 before it is widened.
    QCOMPARE(net.signalsByName.value(QStringLiteral("Mirror_PosX"))->initValue,
             QVector<short>({short(0x8000)}));
    // Diagnostic signals are not part of the Signals section.
    QVERIFY(!net.signalsByName.contains(QStringLiteral("MasterReqB0")));

    const LdfFrame *command = net.frames.value(0x10);
    QCOMPARE(command->name, QStringLiteral("BCM_Command"));
    QCOMPARE(command->length, quint8(4));
    QCOMPARE(command->signalOffsets.size(), 5);
    // Offsets count bits from the start of the frame: 16 is the first bit of the third byte.
    QCOMPARE(command->signalOffsets.value(QStringLiteral("BCM_AmbientLevel")).offset, quint8(16));
    QCOMPARE(names(net.getTxFramesForNode(QStringLiteral("BCM"))), QStringList({"BCM_Command"}));
    // The order counts here as well as the content, since the lists are compared element by
    // element.
    QCOMPARE(names(net.getTxFramesForNode(QStringLiteral("MirrorCtl"))),
             QStringList({"Mirror_Status", "Mirror_Ident"}));
    QCOMPARE(names(net.getRxFramesForNode(QStringLiteral("DoorFR"))),
             QStringList({"BCM_Command"}));
    // The other six of the seven frames, which with BCM_Command make up the count in the table
    // above.
    QCOMPARE(names(net.getRxFramesForNode(QStringLiteral("BCM"))),
             QStringList({"DoorFL_Status", "DoorFR_Status", "DoorFL_Evt", "DoorFR_Evt",
                          "Mirror_Status", "Mirror_Ident"}));
    // Diagnostic frames are not read as frames.
    QVERIFY(!net.frames.contains(0x3C));

    // Event-triggered frames are kept in a map of their own, apart from frames, and are keyed by
    // identifier too.
    const EventTriggeredFrame *events = net.eventTriggeredFrames.value(58);
    QCOMPARE(events->name, QStringLiteral("Door_Events"));
    QCOMPARE(events->collisionTable, QStringLiteral("Door_Collision"));
    QCOMPARE(names(events->frames), QStringList({"DoorFL_Evt", "DoorFR_Evt"}));

    QCOMPARE(net.scheduleTables.at(0)->name, QStringLiteral("Normal_Run"));
    // Door_Events is an event-triggered frame and not one of the ordinary ones; an entry carries
    // its name just the same.
    QCOMPARE(entryNames(net.scheduleTables.at(0)),
             QStringList({"BCM_Command", "DoorFL_Status", "DoorFR_Status", "Mirror_Status",
                          "Door_Events"}));
    QCOMPARE(net.scheduleTables.at(0)->delays.value(QStringLiteral("Mirror_Status")), 20.0);
    const LdfScheduleTable *init = net.scheduleTables.at(2);
    QCOMPARE(init->name, QStringLiteral("Init_Config"));
    QCOMPARE(init->entries.size(), 7);
    QCOMPARE(init->entries.at(1).name, QStringLiteral("AssignFrameIdRange"));
    // The arguments of a command stay as one piece of text, braces included; they are not split
    // into values.
    QCOMPARE(init->entries.at(1).arguments, QStringLiteral("{ DoorFL, 0 }"));
    // The delay can be reached in two ways: by position through entries, and by name through
    // delays.
    QCOMPARE(init->entries.at(6).delay, 15.0);
    QCOMPARE(init->delays.value(QStringLiteral("BCM_Command")), 15.0);
    QCOMPARE(init->delays.value(QStringLiteral("AssignFrameIdRange")), 20.0);

    QCOMPARE(net.encodingTypes.size(), 5);
    const LdfSignal *lock = net.signalsByName.value(QStringLiteral("DoorFL_LockState"));
    // The signal points to the very encoding object that the network holds under that name.
    QCOMPARE(lock->encoding, net.encodingTypes.value(QStringLiteral("Lock_Encoding")));
    QCOMPARE(lock->getValueDescriptionTextAll(),
             QStringList({"Unlocked", "Locked", "Safe locked", "Error"}));
    const LdfSignal *mirror = net.signalsByName.value(QStringLiteral("Mirror_PosY"));
    QCOMPARE(mirror->getUnit(), QStringLiteral("deg"));
    // Raw 0 gives the minimum, so this is the offset of the scaling: 0 * 0.01 - 327.67.
    QCOMPARE(mirror->minimumPhyValue(), -327.67);
    QCOMPARE(mirror->maximumRawValue(), 65535.0);
    // A signal that no encoding is assigned to has a null pointer there, so callers must check
    // before they use it.
    QVERIFY(!net.signalsByName.value(QStringLiteral("DoorFL_Event"))->encoding);
}

void LdfFixturesTest::bodyLin21Coding()
{
    File file;
    QVERIFY(file.load(CorvaneTest::dataPath(QStringLiteral("body_lin21.ldf"))));
    const LdfFrame *command = file.network->frames.value(0x10);

    // Build the payload as a configured frame does: zeros of the frame's
    // length, then each signal's initial value.
    QByteArray data(command->dataLength(), '\0');
    // The initial values are stored as shorts. Without the step through quint16, a value such as
    // 0x8000 would be extended with its sign and set all the upper bits of the 64-bit number.
    for (const SignalOffset &entry : command->signalOffsets)
        command->encode(data, quint64(quint16(entry.signal->initValue.value(0))), entry.signal->name);
    // Only the third byte is set: BCM_AmbientLevel starts at bit 16, and 0x40 is its initial
    // value.
    QCOMPARE(data, QByteArray::fromHex("00004000"));

    command->encode(data, 1, QStringLiteral("BCM_LockCmd"));
    command->encode(data, 3, QStringLiteral("BCM_WindowCmdFL"));
    command->encode(data, 4, QStringLiteral("BCM_WindowCmdFR"));
    command->encode(data, 1, QStringLiteral("BCM_MirrorFold"));
    // 0x8D is 1 + 12 + 128: the 1 in the lowest bits, 3 shifted up by two and 4 shifted up by
    // five. The fold bit falls into the second byte as 0x01. The 0x40 is still there, so encoding
    // a signal leaves the bits of the others alone.
    QCOMPARE(data, QByteArray::fromHex("8d014000"));

    QString text, description;
    QVERIFY(command->getTextValues(data, QStringLiteral("BCM_WindowCmdFR"), text, description));
    QCOMPARE(text, QStringLiteral("Auto down"));
    QCOMPARE(description, QStringLiteral("Auto down"));
    // Cleared so that the check for an empty description below cannot meet the text left over from
    // the first call.
    description.clear();
    QVERIFY(command->getTextValues(data, QStringLiteral("BCM_AmbientLevel"), text, description));
    QCOMPARE(text, QStringLiteral("32")); // 0x40 * 0.5 %
    QVERIFY(description.isEmpty());
    QCOMPARE(file.network->signalsByName.value(QStringLiteral("BCM_AmbientLevel"))->getUnit(),
             QStringLiteral("%"));

    const LdfFrame *status = file.network->frames.value(0x30);
    const LdfSignal *posX = file.network->signalsByName.value(QStringLiteral("Mirror_PosX"));
    QByteArray mirror(status->dataLength(), '\0');
    // 12.5 + 327.67 = 340.17, divided by 0.01. Such a quotient may land just below 34017 in
    // floating point, and cutting it off would then give 34016.
    const quint64 raw = posX->physicalToRawValue(12.5);
    QCOMPARE(raw, quint64(34017)); // (12.5 + 327.67) / 0.01, to the nearest
    status->encode(mirror, raw, posX->name);
    QCOMPARE(status->decode(mirror, posX->name), raw);
    // The way back is compared within one raw step and not for equality, since neither the scale
    // nor the offset is exact in binary.
    QVERIFY(qAbs(posX->rawToPhysicalValue(raw) - 12.5) < 0.01);
    QString value;
    // 65535 is the top of the raw range and has a text of its own, so it stands for a state and
    // not for a position.
    QVERIFY(posX->getValueDescription(65535, value));
    QCOMPARE(value, QStringLiteral("Not available"));
}

void LdfFixturesTest::seatLin20()
{
    File file;
    QVERIFY(file.load(CorvaneTest::dataPath(QStringLiteral("seat_lin20.ldf"))));
    const LdfNetwork &net = *file.network;
    QCOMPARE(net.protocolVersion, QStringLiteral("2.0"));
    QCOMPARE(net.speed, 9.6);
    QCOMPARE(static_cast<LdfMasterNode *>(net.nodes.value(QStringLiteral("SeatECU")))->timeBase,
             10.0);
    const LdfFrame *control = net.frames.value(0x05);
    QCOMPARE(control->name, QStringLiteral("Seat_Control"));
    QCOMPARE(control->length, quint8(2));
    QCOMPARE(control->signalOffsets.value(QStringLiteral("Seat_HeatLevel")).offset, quint8(4));
    // 0x200 needs more than one byte, yet it is a plain number and gives one entry, unlike the
    // byte arrays with an entry per byte.
    QCOMPARE(net.signalsByName.value(QStringLiteral("MotorH_Pos"))->initValue,
             QVector<short>({0x200}));
    QCOMPARE(entryNames(net.scheduleTables.at(1)), QStringList({"Heater_Status"}));
    QCOMPARE(net.scheduleTables.at(1)->entries.at(0).delay, 50.0);
    const LdfSignal *temp = net.signalsByName.value(QStringLiteral("Heater_Temp"));
    QCOMPARE(temp->getUnit(), QStringLiteral("degC"));
    // 60 * 1 - 40 = 20, and the next line goes back the same way: (20 + 40) / 1 = 60.
    QCOMPARE(temp->rawToPhysicalValue(60), 20.0);
    QCOMPARE(temp->physicalToRawValue(20.0), quint64(60));
    QString fault;
    QVERIFY(temp->getValueDescription(0xFF, fault));
    QCOMPARE(fault, QStringLiteral("Sensor fault"));
    // The raw maximum takes in 0xFF, the value that means a sensor fault, and not just the range
    // with a temperature.
    QCOMPARE(temp->maximumRawValue(), 255.0);
    QCOMPARE(temp->minimumPhyValue(), -40.0);
    QCOMPARE(net.signalsByName.value(QStringLiteral("Seat_MoveV"))->getValueDescriptionTextAll(),
             QStringList({"Idle", "Forward", "Backward"}));
}

void LdfFixturesTest::climateLin22()
{
    File file;
    QVERIFY(file.load(CorvaneTest::dataPath(QStringLiteral("climate_lin22.ldf"))));
    const LdfNetwork &net = *file.network;
    QCOMPARE(net.protocolVersion, QStringLiteral("2.2"));
    QCOMPARE(net.speed, 10.417);
    QCOMPARE(static_cast<LdfMasterNode *>(net.nodes.value(QStringLiteral("CCU")))->jitter, 0.1);

    const LdfSignal *partNo = net.signalsByName.value(QStringLiteral("AQS_PartNo"));
    QCOMPARE(partNo->valueType, ByteArray);
    // These bytes are the characters "AQS-01", which climateLin22Coding packs into a frame and
    // reads back as text.
    QCOMPARE(partNo->initValue, QVector<short>({0x41, 0x51, 0x53, 0x2D, 0x30, 0x31}));
    QCOMPARE(net.signalsByName.value(QStringLiteral("CCU_Clock"))->initValue,
             QVector<short>({0x12, 0x00}));
    // One signal with three receivers: all the names after the publisher are taken, not just the
    // first.
    QCOMPARE(net.signalsByName.value(QStringLiteral("CCU_Clock"))->subscribers.size(), 3);

    // The event-triggered frame written with a hexadecimal identifier; a
    // frame name that no frame has is a null entry.
    QCOMPARE(net.eventTriggeredFrames.keys(), QList<quint8>({0x3A}));
    const EventTriggeredFrame *flaps = net.eventTriggeredFrames.value(0x3A);
    QCOMPARE(flaps->name, QStringLiteral("Flap_Event"));
    // The unknown name keeps its place as a null pointer, so code that walks this list has to
    // check each entry.
    QCOMPARE(names(flaps->frames), QStringList({"Flap1_Status", "Flap2_Status", "<null>"}));
    QCOMPARE(net.getEventTriggeredFrameByName(QStringLiteral("Flap_Event")), flaps);

    const LdfScheduleTable *config = net.scheduleTables.at(3);
    QCOMPARE(entryNames(config), QStringList({"AssignNAD", "FreeFormat", "DataDump"}));
    // Eight bytes with commas between them stay one argument text; the commas must not cut the
    // entry apart.
    QCOMPARE(config->entries.at(1).arguments,
             QStringLiteral("{ 0x7F, 0x06, 0xB5, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF }"));

    QCOMPARE(net.encodingTypes.value(QStringLiteral("Clock_Enc"))->kind, 3);
    QCOMPARE(net.encodingTypes.value(QStringLiteral("PartNo_Enc"))->kind, 4);
    const LdfSigEncodingRule *aqs = net.encodingTypes.value(QStringLiteral("AQS_Enc"));
    // value() also gives an empty string for a key that is absent, so this line does not tell an
    // empty text from no text. The next one shows that the values after it are still read.
    QCOMPARE(aqs->logicalValues.value(5), QString()); // the comma in the text empties it
    QCOMPARE(aqs->logicalValues.value(15), QStringLiteral("Sensor fault"));
    const LdfSignal *speed = net.signalsByName.value(QStringLiteral("Blower_ActualSpeed"));
    // Two ranges in one encoding, chosen by the raw value: 50 falls into the first and comes out
    // as 50. In the second, 200 * 0 + 100 gives 100 for whatever raw value lies in it.
    QCOMPARE(speed->rawToPhysicalValue(50), 50.0);
    QCOMPARE(speed->rawToPhysicalValue(200), 100.0); // second range: scale 0, offset 100
    QCOMPARE(speed->getUnit(), QStringLiteral("%"));
}

void LdfFixturesTest::climateLin22Coding()
{
    File file;
    QVERIFY(file.load(CorvaneTest::dataPath(QStringLiteral("climate_lin22.ldf"))));
    const LdfFrame *aqs = file.network->frames.value(0x2E);
    // A received frame with fewer bytes than its signals need.
    const QByteArray shortPayload = QByteArray::fromHex("2A41");
    // AQS_Level is the lower half of the first byte: 0x2A gives 0xA.
    QCOMPARE(aqs->decode(shortPayload, QStringLiteral("AQS_Level")), quint64(0xA));
    // AQS_PartNo starts at the second byte and is six bytes long, but the payload has just one of
    // them, 0x41. The absent ones count as zero, and an empty payload gives 0 as a whole.
    QCOMPARE(aqs->decode(shortPayload, QStringLiteral("AQS_PartNo")), quint64(0x41));
    QCOMPARE(aqs->decode(QByteArray(), QStringLiteral("AQS_PartNo")), quint64(0));

    QByteArray full(aqs->dataLength(), '\0');
    // The least significant byte goes first: 0x41, the A, lands in byte 1 and 0x31, the digit 1,
    // in byte 6. Hence the number reads backwards compared with the text.
    aqs->encode(full, 0x31302D535141ULL, QStringLiteral("AQS_PartNo"));
    QCOMPARE(full.mid(1, 6), QByteArray("AQS-01"));
    QString text, description;
    QVERIFY(aqs->getTextValues(full, QStringLiteral("AQS_PartNo"), text, description));
    QCOMPARE(text, QStringLiteral("AQS-01")); // ascii: the characters

    const LdfFrame *request = file.network->frames.value(0x2A);
    QByteArray payload(request->dataLength(), '\0');
    // 0x0201 is stored as the bytes 01 and 02, and each gives one digit in the order of the
    // payload, so the text is "12" and not "21" or "0201".
    request->encode(payload, 0x0201, QStringLiteral("CCU_Clock"));
    QVERIFY(request->getTextValues(payload, QStringLiteral("CCU_Clock"), text, description));
    QCOMPARE(text, QStringLiteral("12")); // BCD: a digit per byte
}

CORVANE_TEST_CLASS(LdfFixturesTest);
#include "tst_ldffixtures.moc"
