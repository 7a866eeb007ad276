/*
 * Checks records decoded by the dispatcher against values and texts worked out a second time from
 * the DBC, LDF and FIBEX libraries. The comparison tests load a database for a bus into the shared
 * DataBaseManager, build received frames for its messages with zero, 0xFF and random payloads,
 * pass them through decodeFrame and give record and reference to compareRecord. Two further tests
 * look at the entries themselves: one keeps a copy after its record is destroyed, the other fills
 * a record by hand. A database has to be loaded before decodeFrame runs, and cleanup unloads it
 * afterwards.
 */
#include "receivedpdus.h"
#include "testregistry.h"

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/xframedispatcher.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>

#include <QtTest>

#include <cstdio>
#include <random>

// The texts of a decoded record are made when first asked for. They must be
// exactly the texts the dispatcher used to write into every record while
// decoding; the reference below formats them that way, straight from the
// database libraries, and every record of real databases is compared to it.
namespace {

// Start time handed to decodeFrame. Record times count from the first decoded frame, so the tests
// expect differences and not this number.
constexpr quint64 kNow = 0x18C00000000ull + 1000;

// Expected content of one signal. A field the reference code does not fill keeps zero or an empty
// string and is compared like that; LDF signals, for instance, must have an empty comment.
struct ReferenceSignal
{
    double rawValue = 0;
    double phyValue = 0;
    QString valueText;
    QString unit;
    QString description;
    QString comment;
};

// A description, where there is one, takes the place of the value text and also stays in its own
// field. With "3" and "Three" both fields end as "Three"; with an empty description "3" stays.
void preferDescription(ReferenceSignal &entry)
{
    if (!entry.description.isEmpty())
        entry.valueText = entry.description;
}

// The result is sorted by signal name, whatever the order of signalMap. The tests rely on that
// when they compare key lists or take first() as the partner of the record's first entry.
QMap<QString, ReferenceSignal> referenceDbc(const Vector::DBC::Message &message, const QByteArray &payload)
{
    QMap<QString, ReferenceSignal> result;
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    for (const Vector::DBC::Signal &signal : message.signalMap) {
        // A payload shorter than its message has no value for the signals
        // beyond its bytes.
        if (!signal.fitsIn(payload.size()))
            continue;
        ReferenceSignal entry;
        entry.rawValue = double(signal.decode(bytes, payload.size()));
        entry.phyValue = signal.rawToPhysicalValue(entry.rawValue);
        entry.unit = signal.unit;
        entry.comment = signal.comment;
        signal.getTextValues(bytes, payload.size(), entry.valueText, entry.description);
        preferDescription(entry);
        result.insert(signal.name, entry);
    }
    return result;
}

QMap<QString, ReferenceSignal> referenceLdf(const ASAM::LDF::LdfNetwork &network,
                                            const ASAM::LDF::LdfFrame &frame, const QByteArray &payload)
{
    QMap<QString, ReferenceSignal> result;
    for (auto it = frame.signalOffsets.cbegin(); it != frame.signalOffsets.cend(); ++it) {
        ReferenceSignal entry;
        // Scaling below starts from this integer, while rawValue holds it as a double, which is
        // exact up to 2^53.
        const unsigned long long raw = frame.decode(payload, it.key());
        entry.rawValue = double(raw);
        // A signal placed in the frame but not known to the network is still expected in the
        // record, with a physical value of 0 and no unit.
        if (const ASAM::LDF::LdfSignal *signal = network.signalsByName.value(it.key(), nullptr)) {
            entry.phyValue = signal->rawToPhysicalValue(raw);
            entry.unit = signal->getUnit();
        }
        frame.getTextValues(payload, it.key(), entry.valueText, entry.description);
        preferDescription(entry);
        result.insert(it.key(), entry);
    }
    return result;
}

// FIBEX signals go into the map in the frame's order: a later signal of a
// name replaces an earlier one.
QMap<QString, ReferenceSignal> referenceFibex(const ASAM::FIBEX::FBFrame &frame, const QByteArray &payload)
{
    QMap<QString, ReferenceSignal> result;
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    // Unlike in referenceDbc, a short payload leaves no signal out here: each non-null entry of
    // the list is expected in the record.
    for (const ASAM::FIBEX::FBSignal *signal : frame.signalList) {
        if (!signal)
            continue;
        ReferenceSignal entry;
        entry.rawValue = double(signal->decode(bytes, payload.size()));
        entry.phyValue = signal->rawToPhysicalValue(entry.rawValue);
        entry.unit = signal->unit;
        entry.comment = signal->description();
        signal->getTextValues(bytes, payload.size(), entry.valueText, entry.description);
        preferDescription(entry);
        result.insert(signal->name(), entry);
    }
    return result;
}

// Seconds, a dot and three digits of milliseconds: 1234 gives "1.234" and 5 gives "0.005".
QString referenceTimeText(quint64 ms)
{
    // The largest 64-bit value needs 17 digits, the dot and 3 digits, so nothing is cut off and
    // the returned length is the number of characters written.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%llu.%03llu",
                                     static_cast<unsigned long long>(ms / 1000),
                                     static_cast<unsigned long long>(ms % 1000));
    return QString::fromLatin1(text, length);
}

// Builds the bytes of a received frame: header, data, for the LIN buses a checksum over the data
// and the low byte of the id, then a closing zero byte. The checksum must come before that last
// byte.
QByteArray receivedFrame(int bus, quint32 id, const QByteArray &data)
{
    QByteArray pdu = buildHeader(id, bus, false, 0, true, 1);
    pdu += data;
    if (bus == BusLin1 || bus == BusLin2)
        pdu.append(char(linChecksum(data, quint8(id), false)));
    pdu.append(char(0));
    return pdu;
}

// Three payloads of the given size: zeros, ones in every bit, and noise. The generator's sequence
// is fixed by the C++ standard, so a seed gives the same noise on each run and a failure can be
// repeated.
QList<QByteArray> payloads(int size, quint32 seed)
{
    std::mt19937 random(seed);
    QByteArray noise;
    for (int i = 0; i < size; ++i)
        noise.append(char(random()));
    return {QByteArray(size, '\0'), QByteArray(size, char(0xFF)), noise};
}

// Finds the demo folder relative to the folder of the test data. An empty name gives the folder
// itself, which dbcTextsAsBefore uses as a prefix to tell demo files from others.
QString demoFile(const QString &name)
{
    const QDir data = QFileInfo(CorvaneTest::dataPath(QStringLiteral("dispatcher.dbc"))).dir();
    return data.absoluteFilePath(QStringLiteral("../../../demo/") + name);
}

// A few third-party DBC files of the shared corpus, read in place.
QStringList corpusDbcFiles()
{
    const QString root = QStringLiteral("/work/shared/corpus/");
    QFile list(root + QStringLiteral("files.list"));
    QStringList files;
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return files;
    int line = 0;
    while (!list.atEnd() && files.size() < 8) {
        // The counter in the last condition moves only for dbc rows with at least five fields,
        // because the checks before it end the expression early. That picks the 1st, 18th, 35th
        // such row and so on. A picked file that does not exist is passed over and does not count
        // towards the eight.
        const QList<QByteArray> fields = list.readLine().trimmed().split('\t');
        if (fields.size() < 5 || fields.at(0) != "dbc" || line++ % 17 != 0)
            continue;
        const QString path = root + QString::fromUtf8(fields.at(4));
        if (QFileInfo::exists(path))
            files.append(path);
    }
    return files;
}

} // namespace

// How a test keeps an entry of a record beyond the record.
enum KeptWay { FromIterator, MadeFromIterator, ByName, ByPlace };

class DecodedTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void dbcTextsAsBefore_data();
    void dbcTextsAsBefore();
    void ldfTextsAsBefore();
    void fibexTextsAsBefore();
    void copiedEntryOutlivesItsRecord_data();
    void copiedEntryOutlivesItsRecord();
    void handBuiltRecordKeepsItsTexts();

private:
    void compareRecord(const FrameData &record, const QMap<QString, ReferenceSignal> &reference,
                       quint64 timeMs);
};

// Qt Test runs this after each test function and each data row, also after a failure or a skip, so
// no database is left on a bus for the next one.
void DecodedTextsTest::cleanup()
{
    DataBaseManager::instance()->unloadDbc(BusCan1);
    DataBaseManager::instance()->unloadLdf(BusLin1);
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

// A failing QCOMPARE returns from this method only, not from the test that called it. Callers
// therefore ask currentTestFailed() afterwards and stop there.
void DecodedTextsTest::compareRecord(const FrameData &record,
                                     const QMap<QString, ReferenceSignal> &reference, quint64 timeMs)
{
    QVERIFY(record.frame);
    const XBusFrame &frame = *record.frame;
    QCOMPARE(record.timeText(), referenceTimeText(timeMs));
    QCOMPARE(record.channelText(), busName(frame.busId()));
    // The id is widened with its sign: 0x123 stays as it is, while 0x80000123 becomes
    // 0xFFFFFFFF80000123 before it is formatted.
    QCOMPARE(record.idText(), hexNumberString(quint64(qint64(qint32(record.id)))));
    QCOMPARE(record.dirText(), frame.isTx() ? QStringLiteral("Tx") : QStringLiteral("Rx"));
    QCOMPARE(record.lengthText(), QString::number(frame.dataLength()));
    QCOMPARE(record.infoText(), frame.errorText());
    QCOMPARE(record.typeText(), frame.frameTypeName());

    // Compares names and their order, so a missing or an extra signal fails here. Past this line
    // each key of the record has an entry in the reference, and the lookup below cannot fall back
    // to a default.
    QCOMPARE(record.signalValues.keys(), reference.keys());
    for (auto it = record.signalValues.cbegin(); it != record.signalValues.cend(); ++it) {
        const ReferenceSignal &expected = reference.value(it.key());
        const DecodedSignalEntry &entry = it.value();
        // QCOMPARE on doubles allows a tiny relative difference, so this is not a comparison bit
        // for bit.
        QCOMPARE(entry.rawValue, expected.rawValue);
        QCOMPARE(entry.phyValue, expected.phyValue);
        QCOMPARE(entry.valueText(), expected.valueText);
        QCOMPARE(entry.description(), expected.description);
        QCOMPARE(entry.unit(), expected.unit);
        QCOMPARE(entry.comment(), expected.comment);
        // Asked again, and through a copy: the kept texts are the same.
        const DecodedSignalEntry copy = record.signalValues.value(it.key());
        QCOMPARE(copy.valueText(), expected.valueText);
        QCOMPARE(copy.description(), expected.description);
        QCOMPARE(copy.rawValue, expected.rawValue);
        QCOMPARE(copy.phyValue, expected.phyValue);
        // Read by place, as the graphic window reads its curves' values.
        const DecodedSignalReading reading =
            record.signalValues.entryAt(record.signalValues.indexOf(it.key()));
        QCOMPARE(reading.rawValue, expected.rawValue);
        QCOMPARE(reading.phyValue, expected.phyValue);
        QCOMPARE(reading.valueText(), expected.valueText);
        QCOMPARE(reading.unit(), expected.unit);
    }
}

void DecodedTextsTest::dbcTextsAsBefore_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("demo powertrain") << demoFile(QStringLiteral("powertrain_can1.dbc"));
    QTest::newRow("demo chassis") << demoFile(QStringLiteral("chassis_can2.dbc"));
    // Without the corpus list this adds no rows, and the test runs with the demo files alone.
    for (const QString &path : corpusDbcFiles())
        QTest::newRow(qPrintable(QStringLiteral("corpus ") + QFileInfo(path).fileName())) << path;
}

void DecodedTextsTest::dbcTextsAsBefore()
{
    QFETCH(QString, path);
    if (!QFileInfo::exists(path))
        QSKIP("database file not on this machine");
    DataBaseManager::instance()->loadDbc(path, BusCan1);
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(BusCan1);
    // Some third-party files are fragments (no messages) or not DBC at all.
    if (!network || network->messages.isEmpty()) {
        // A demo file must hold messages, so an empty one fails here; a corpus file without
        // messages is skipped.
        QVERIFY2(!path.startsWith(demoFile(QString())), qPrintable(path));
        QSKIP("the file holds no messages");
    }

    XFrameDispatcher dispatcher(nullptr);
    quint64 now = kNow;
    quint64 first = 0;
    int compared = 0;
    for (const Vector::DBC::Message &message : network->messages) {
        // The payload is 8 bytes long whatever the message's own length, so signals reaching
        // beyond them are expected to be missing. The message id is the seed, which gives
        // different messages different noise.
        for (const QByteArray &payload : payloads(8, message.id)) {
            // Bit 31 marks an extended id in the header, so extended 0x123 goes in as 0x80000123.
            FrameData record(receivedFrame(BusCan1, message.id | (message.extended ? 0x80000000u : 0u),
                                           payload));
            // The clock moves before each frame, and the first decoded frame becomes time zero.
            // The records should thus read 0.000, 1.234, 2.468 and so on.
            now += 1234;
            QVERIFY(dispatcher.decodeFrame(record, now));
            if (first == 0)
                first = now;
            compareRecord(record, referenceDbc(message, record.data), now - first);
            if (QTest::currentTestFailed())
                return;
            ++compared;
        }
    }
    // Fails a run in which the loops above compared nothing.
    QVERIFY(compared > 0);
}

void DecodedTextsTest::ldfTextsAsBefore()
{
    const QString path = demoFile(QStringLiteral("body_lin1.ldf"));
    if (!QFileInfo::exists(path))
        QSKIP("demo LDF not present");
    DataBaseManager::instance()->loadLdf(path, BusLin1);
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(BusLin1);
    QVERIFY(network);
    XFrameDispatcher dispatcher(nullptr);
    int compared = 0;
    for (const ASAM::LDF::LdfFrame *frame : network->frames) {
        if (!frame)
            continue;
        // At least one byte is sent, even for a frame that states a length of 0.
        for (const QByteArray &payload : payloads(qMax(1, frame->dataLength()), frame->id)) {
            FrameData record(receivedFrame(BusLin1, frame->id, payload));
            QVERIFY(dispatcher.decodeFrame(record, kNow));
            // The reference decodes record.data, the bytes the dispatcher took out of the frame.
            // The expected time is 0 because each frame is decoded at the same kNow.
            compareRecord(record, referenceLdf(*network, *frame, record.data), 0);
            if (QTest::currentTestFailed())
                return;
            ++compared;
        }
    }
    QVERIFY(compared > 0);
}

void DecodedTextsTest::fibexTextsAsBefore()
{
    const QString path = demoFile(QStringLiteral("chassis_flexray.xml"));
    if (!QFileInfo::exists(path))
        QSKIP("demo FIBEX not present");
    DataBaseManager::instance()->loadFibex(path, BusFlexRay1);
    const ASAM::FIBEX::Fibex *model = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    QVERIFY(model && !model->channels.isEmpty() && model->channels.first());
    const ASAM::FIBEX::FBChannel *channel = model->channels.first();
    XFrameDispatcher dispatcher(nullptr);
    int compared = 0;
    for (const ASAM::FIBEX::FBFrame *frame : channel->frames) {
        // Frames without a positive repetition are left out, here and among the candidates, where
        // the repetition is a divisor.
        if (!frame || frame->cycleRepetition <= 0)
            continue;
        // The frame the dispatcher takes: the first of the slot in this cycle.
        const quint8 cycle = quint8(frame->baseCycle);
        // Several frames can share a slot, so the expected one need not be the frame of the outer
        // loop. In cycle 1, a candidate with base 0 and repetition 2 is passed over (1 % 2 is 1),
        // while one with base 1 and repetition 2 matches (0 % 2 is 0).
        const ASAM::FIBEX::FBFrame *expected = nullptr;
        for (const ASAM::FIBEX::FBFrame *candidate : channel->getFramesBySlot(frame->slotId)) {
            if (candidate && candidate->cycleRepetition > 0
                && (int(cycle) - candidate->baseCycle) % candidate->cycleRepetition == 0) {
                expected = candidate;
                break;
            }
        }
        QVERIFY(expected);
        for (const QByteArray &payload : payloads(qMax(2, frame->byteLength), quint32(frame->slotId))) {
            FrameData record(receivedFlexRay(quint16(frame->slotId), cycle, payload));
            QVERIFY(dispatcher.decodeFrame(record, kNow));
            QCOMPARE(record.name, expected->name());
            compareRecord(record, referenceFibex(*expected, record.data), 0);
            if (QTest::currentTestFailed())
                return;
            ++compared;
        }
    }
    QVERIFY(compared > 0);
}

void DecodedTextsTest::copiedEntryOutlivesItsRecord_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("assigned from an iterator") << int(FromIterator);
    QTest::newRow("made from an iterator") << int(MadeFromIterator);
    QTest::newRow("by name") << int(ByName);
    QTest::newRow("read by place") << int(ByPlace);
}

// Copies one entry out of a record in the way the data row names, lets the record go at the end of
// the inner block, and then reads the copy.
void DecodedTextsTest::copiedEntryOutlivesItsRecord()
{
    QFETCH(int, way);
    DataBaseManager::instance()->loadDbc(demoFile(QStringLiteral("powertrain_can1.dbc")), BusCan1);
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(BusCan1);
    if (!network || network->messages.isEmpty())
        QSKIP("demo DBC not present");
    const Vector::DBC::Message &message = network->messages.first();
    XFrameDispatcher dispatcher(nullptr);
    DecodedSignalEntry kept;
    QString expected;
    double expectedPhy = 0;
    quint64 expectedBits = 0;
    {
        // This pointer is the only one the test holds to the record, so the closing brace of the
        // block lets go of it.
        auto record = FrameDataPtr::create(receivedFrame(BusCan1, message.id, QByteArray(8, char(0x5A))));
        QVERIFY(dispatcher.decodeFrame(*record, kNow));
        const DecodedSignals &values = record->signalValues;
        QVERIFY(!values.isEmpty());
        // Both sides are sorted by name, so first() here and cbegin() below mean the same signal.
        expected = referenceDbc(message, record->data).first().valueText;
        expectedPhy = referenceDbc(message, record->data).first().phyValue;
        // The reference has no raw bits, so they are noted from the record while it still exists.
        expectedBits = values.cbegin().value().rawBits();
        QCOMPARE(values.cbegin().value().valueText(), expected);
        switch (way) {
        case FromIterator:
            kept = values.cbegin().value();
            break;
        case MadeFromIterator: {
            const DecodedSignalEntry made = *values.cbegin();
            kept = made;
            break;
        }
        case ByName:
            kept = values.value(values.keyAt(0));
            break;
        case ByPlace: {
            // entryAt gives a reading by place; turning it into an entry is the step under test
            // here.
            const DecodedSignalEntry made = values.entryAt(0);
            kept = made;
            break;
        }
        }
    }
    // The record is gone; the copy holds its own texts and numbers.
    QCOMPARE(kept.valueText(), expected);
    QCOMPARE(kept.phyValue, expectedPhy);
    QCOMPARE(kept.rawBits(), expectedBits);
}

// Texts set by hand must be given back as they were set, in a record that no dispatcher has
// decoded.
void DecodedTextsTest::handBuiltRecordKeepsItsTexts()
{
    FrameData record{QByteArray()};
    QCOMPARE(record.timeText(), QString());
    record.setTimeText(QStringLiteral("1.500"));
    DecodedSignalEntry entry;
    entry.rawValue = 3;
    entry.setValueText(QStringLiteral("Three"));
    entry.setUnit(QStringLiteral("-"));
    record.signalValues.insert(QStringLiteral("B"), entry);
    record.signalValues.insert(QStringLiteral("A"), DecodedSignalEntry());
    // Changes the stored entry in place. The value text set earlier must survive this, which is
    // checked below.
    record.signalValues[QStringLiteral("B")].setDescription(QStringLiteral("three"));
    QCOMPARE(record.timeText(), QStringLiteral("1.500"));
    // B went in before A, so this also checks that entries are kept sorted by name.
    QCOMPARE(record.signalValues.keys(), QStringList({"A", "B"}));
    const DecodedSignalEntry b = record.signalValues.value(QStringLiteral("B"));
    QCOMPARE(b.valueText(), QStringLiteral("Three"));
    QCOMPARE(b.description(), QStringLiteral("three"));
    QCOMPARE(b.rawValue, 3.0);
    QVERIFY(!record.signalValues.contains(QStringLiteral("C")));
}

CORVANE_TEST_CLASS(DecodedTextsTest);

#include "tst_decodedtexts.moc"
