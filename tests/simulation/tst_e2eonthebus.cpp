#include "blocktestrig.h"
#include "e2ereference.h"
#include "enginewindow.h"
#include "generatortestrig.h"
#include "profile1crc.h"

#include <app/mainwindow.h>
#include <device/framekeycache.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigbconfigsignalmodel.h>
#include <simulation/fr_xigblockconfig.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xnodeblock.h>

#include <ASAM/FIBEX.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;
using namespace GeneratorTest;

namespace {

// e2e_defaults.xml: BrakeStatus (slot 5, sent by the node BrakeECU) and
// WheelStatus (slot 6, for generators) share one layout of ten bytes.
enum : quint32 { NodeSlot = 5, GeneratorSlot = 6 };
constexpr quint16 DataId = 0x120;
constexpr int CounterValues = 15;

// The protected values of a payload, read from the layout as the FIBEX file
// gives it: checksum byte 0, counter bits 8-11, Travel bits 12-31, Pressure
// bits 32-47, Mode bits 48-55, Torque bits 56-67, all low byte first.
struct Protected
{
    quint32 travel = 0;
    quint32 pressure = 0;
    quint32 mode = 0;
    quint32 torque = 0;
};

quint8 byteAt(const QByteArray &payload, int at)
{
    return at < payload.size() ? quint8(payload.at(at)) : 0;
}

int counterOf(const QByteArray &payload)
{
    return byteAt(payload, 1) & 0x0F;
}

Protected protectedOf(const QByteArray &payload)
{
    Protected values;
    values.travel = (byteAt(payload, 1) >> 4) | quint32(byteAt(payload, 2)) << 4
                    | quint32(byteAt(payload, 3)) << 12;
    values.pressure = byteAt(payload, 4) | quint32(byteAt(payload, 5)) << 8;
    values.mode = byteAt(payload, 6);
    values.torque = byteAt(payload, 7) | quint32(byteAt(payload, 8) & 0x0F) << 8;
    return values;
}

// The Profile 1 data the checksum covers: the checksum's place, the
// counter, then the protected signals in name order (Mode, Pressure,
// Torque, Travel), each in a slot of its bit length: 8 bits take 2 bytes,
// 12 bits 2, 16 bits 4 and 20 bits 4, low byte first.
QByteArray profile1Data(const QByteArray &payload)
{
    const Protected v = protectedOf(payload);
    QByteArray data(2, '\0');
    data[1] = char(counterOf(payload));
    const auto put = [&data](quint32 value, int slotBytes, int valueBytes) {
        for (int i = 0; i < slotBytes; ++i)
            data.append(i < valueBytes ? char(value >> (8 * i)) : '\0');
    };
    put(v.mode, 2, 2);
    put(v.pressure, 4, 3);
    put(v.torque, 2, 2);
    put(v.travel, 4, 3);
    return data;
}

quint8 profile1Crc(const QByteArray &data)
{
    return Profile1::crc(DataId, data);
}

// Empty when every frame carries the checksum of its own values and the
// counter steps by one from frame to frame once a whole set of variants
// played (a first variant that reached the engine alone may go out twice);
// else the first fault.
QString profile1Faults(const QList<QByteArray> &frames)
{
    int wrong = 0;
    QString first;
    bool wholeSetPlayed = false;
    for (int i = 0; i < frames.size(); ++i) {
        const QByteArray &payload = frames.at(i);
        const quint8 expected = profile1Crc(profile1Data(payload));
        if (byteAt(payload, 0) != expected) {
            if (!wrong++) {
                first = QStringLiteral("frame %1 (%2) carries checksum %3, its values need %4")
                            .arg(i)
                            .arg(QString::fromLatin1(payload.toHex(' ')))
                            .arg(byteAt(payload, 0), 2, 16, QLatin1Char('0'))
                            .arg(expected, 2, 16, QLatin1Char('0'));
            }
        }
        if (counterOf(payload) >= CounterValues)
            return QStringLiteral("frame %1 carries counter %2").arg(i).arg(counterOf(payload));
        if (wholeSetPlayed
            && (counterOf(payload) - counterOf(frames.at(i - 1)) + CounterValues) % CounterValues != 1) {
            return QStringLiteral("counter %1 follows %2 at frame %3 of %4")
                .arg(counterOf(payload))
                .arg(counterOf(frames.at(i - 1)))
                .arg(i)
                .arg(frames.size());
        }
        wholeSetPlayed = wholeSetPlayed || counterOf(payload) == CounterValues - 1;
    }
    if (wrong)
        return QStringLiteral("%1 of %2 checksums wrong; %3").arg(wrong).arg(frames.size()).arg(first);
    return QString();
}

} // namespace

// E2E-protected FlexRay frames as a receiver following Profile 1 sees them
// on our engine's bus: the FIBEX node and a generator send the defaults of
// the protected signals from the first frame on, signal edits change the
// values, and a saved generator row comes back with the values its bytes
// hold. Every frame must carry the checksum of the values it carries (CRC-8
// SAE J1850, computed here from the payload alone) and the counter must
// step by one through every edit.
class E2EOnTheBusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nodeSendsDefaultsWithTheirChecksum();
    void generatorKeepsChecksumAndCounterThroughEdits();
    void reopenedRowShowsAndProtectsItsSavedValues();
    void checksumHereAgreesWithCrcmod();

private:
    SimulationView *view() const;
    // Waits until count more frames of the slot arrived; false on a hang.
    bool gather(quint32 slot, int count);
    // Waits until the last three frames of the slot carry values.
    bool busCarries(quint32 slot, const std::function<bool(const Protected &)> &values);
    void editSignal(const QString &name, int column, double value);

    EngineWindow m_rig;
    std::unique_ptr<FR_XIGBlockConfig> m_dialog;
    XBlock *m_generator = nullptr;
    QHash<quint32, QList<QByteArray>> m_received;
    QObject m_receiver;
    QTemporaryDir m_dir;
};

void E2EOnTheBusTest::initTestCase()
{
    const QString failed = m_rig.start(QStringLiteral("FlexRay 1"), QStringLiteral("FIBEX"),
                                       CorvaneTest::dataPath(QStringLiteral("e2e_defaults.xml")));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(DataBaseManager::instance()->fibexModel(BusFlexRay1));
    connect(view()->rootBlock(), &XBlock::recvFrame, &m_receiver, [this](FrameDataWrapper wrapper) {
        m_received[wrapper.data->id].append(wrapper.data->data);
    }, Qt::QueuedConnection);
    m_rig.project()->setRunState(IProject::Running);
}

void E2EOnTheBusTest::cleanupTestCase()
{
    if (m_rig.project())
        m_rig.project()->setRunState(IProject::Stopped);
    m_dialog.reset();
    const QString engineErrors = m_rig.stop();
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    QCOMPARE(engineErrors, QString());
}

SimulationView *E2EOnTheBusTest::view() const
{
    return m_rig.window()->simulationWindows().at(BusFlexRay1)->view();
}

bool E2EOnTheBusTest::gather(quint32 slot, int count)
{
    const int wanted = m_received.value(slot).size() + count;
    return QTest::qWaitFor([&] { return m_received.value(slot).size() >= wanted; }, kTryTimeoutMs);
}

bool E2EOnTheBusTest::busCarries(quint32 slot,
                                 const std::function<bool(const Protected &)> &values)
{
    return QTest::qWaitFor([&] {
        const QList<QByteArray> frames = m_received.value(slot);
        if (frames.size() < 3)
            return false;
        for (int i = frames.size() - 3; i < frames.size(); ++i) {
            if (!values(protectedOf(frames.at(i))))
                return false;
        }
        return true;
    }, kTryTimeoutMs);
}

void E2EOnTheBusTest::editSignal(const QString &name, int column, double value)
{
    FR_XIGBConfigSignalModel *signalModel = m_dialog->signalModel();
    const int row = signalRow(*signalModel, name);
    QVERIFY2(row >= 0, qPrintable(name));
    QVERIFY(signalModel->setData(signalModel->index(row, column), value));
}

void E2EOnTheBusTest::nodeSendsDefaultsWithTheirChecksum()
{
    XBlock *node = view()->newItem(FlexRayNodeItem, QStringLiteral("BrakeECU"));
    QVERIFY(node);
    // More than two rounds of the fifteen counter values.
    QVERIFY(gather(NodeSlot, 40));
    const QList<QByteArray> frames = m_received.value(NodeSlot);
    const Protected defaults = protectedOf(frames.last());
    QCOMPARE(defaults.travel, 74565u);
    QCOMPARE(defaults.pressure, 1234u);
    QCOMPARE(defaults.mode, 2u);
    QCOMPARE(defaults.torque, 2748u);
    const QString faults = profile1Faults(frames);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    view()->removeBlock(node);
}

void E2EOnTheBusTest::generatorKeepsChecksumAndCounterThroughEdits()
{
    // As the node editor's action adds it, so that the project keeps it.
    m_generator = view()->newVirtualItem(FlexRayGeneratorItem, QStringLiteral("FR_IG_e2e"));
    QVERIFY(m_generator);
    m_dialog = std::make_unique<FR_XIGBlockConfig>(m_rig.project(), m_generator, m_rig.window());
    FR_XIGBConfigMsgModel *frames = m_dialog->messageModel();
    m_dialog->applyPickedFrame(0, {GeneratorSlot, 0, 1});
    QVERIFY(frames->setData(frames->index(0, FR_XIGBConfigMsgModel::TxFlagColumn),
                            QStringLiteral("Time Triggered")));
    QVERIFY(frames->setData(frames->index(0, FR_XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                            Qt::CheckStateRole));
    frames->setActiveRow(0);
    QVERIFY(gather(GeneratorSlot, 20));
    QCOMPARE(protectedOf(m_received.value(GeneratorSlot).last()).pressure, 1234u);

    // Typed one after the other, each while the frames of the last one are
    // on the bus: the untouched signals keep their defaults.
    editSignal(QStringLiteral("WheelPressure"), FR_XIGBConfigSignalModel::PhyColumn, 30);
    QVERIFY(busCarries(GeneratorSlot, [](const Protected &v) {
        return v.pressure == 300 && v.travel == 74565;
    }));
    editSignal(QStringLiteral("WheelMode"), FR_XIGBConfigSignalModel::RawColumn, 7);
    QVERIFY(busCarries(GeneratorSlot, [](const Protected &v) { return v.mode == 7; }));
    for (int torque = 100; torque < 110; ++torque) {
        editSignal(QStringLiteral("WheelTorque"), FR_XIGBConfigSignalModel::RawColumn, torque);
        QVERIFY(gather(GeneratorSlot, 2));
    }
    QVERIFY(busCarries(GeneratorSlot, [](const Protected &v) { return v.torque == 109; }));
    editSignal(QStringLiteral("WheelTravel"), FR_XIGBConfigSignalModel::RawColumn, 0x54321);
    QVERIFY(busCarries(GeneratorSlot, [](const Protected &v) {
        return v.travel == 0x54321 && v.pressure == 300 && v.mode == 7 && v.torque == 109;
    }));
    QVERIFY(gather(GeneratorSlot, 20));

    const QString faults = profile1Faults(m_received.value(GeneratorSlot));
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void E2EOnTheBusTest::reopenedRowShowsAndProtectsItsSavedValues()
{
    QVERIFY(m_generator);
    const QByteArray sent = m_received.value(GeneratorSlot).last();
    const QString path = m_dir.filePath(QStringLiteral("reopen.pelm"));
    view()->saveConfig();
    QVERIFY(m_rig.project()->projectStore()->save(&path));
    m_dialog.reset();
    view()->removeBlock(m_generator);
    m_generator = nullptr;
    FrameKeyCache::instance()->clear();
    // A program started afresh has typed nothing yet: whatever the database
    // kept of the edits is gone.
    const ASAM::FIBEX::FBFrame *wheel = DataBaseManager::instance()
                                            ->fibexModel(BusFlexRay1)
                                            ->getChannelByName(QStringLiteral("Channel_A"))
                                            ->getFrame(GeneratorSlot, 0, 1);
    QVERIFY(wheel);
    for (ASAM::FIBEX::FBSignal *signal : wheel->signalList) {
        signal->currentRawValue = 0;
        signal->currentPhyValue = 0;
    }

    IProject project(nullptr, path);
    BlockTest::CommandLog log(&project);
    SimulationView reopened(&project, BusFlexRay1);
    XBlock *generator = nullptr;
    for (XBlock *block : reopened.blocks()) {
        if (dynamic_cast<XFlexRayIGBlock *>(block))
            generator = block;
    }
    QVERIFY(generator);
    generator->onDevConnectedInternal();
    QList<QByteArray> placed;
    for (const QByteArray &command : log.take()) {
        if (command.size() > 12 && quint8(command.at(0)) == 0xE4 && quint8(command.at(5)) == 0)
            placed.append(command.mid(12)); // command head, device frame head
    }
    QCOMPARE(placed.size(), CounterValues);
    for (int counter = 0; counter < CounterValues; ++counter) {
        const QByteArray &payload = placed.at(counter);
        QCOMPARE(counterOf(payload), counter);
        // What went out before the project was saved, but for counter and
        // checksum.
        QCOMPARE(payload.mid(2), sent.mid(2));
        QCOMPARE(quint8(payload.at(1)) >> 4, quint8(sent.at(1)) >> 4);
        QCOMPARE(byteAt(payload, 0), profile1Crc(profile1Data(payload)));
    }

    FR_XIGBlockConfig dialog(&project, generator, m_rig.window());
    dialog.messageModel()->setActiveRow(0);
    const FR_XIGBConfigSignalModel &signalModel = *dialog.signalModel();
    const struct
    {
        const char *name;
        int column;
        QString shown;
    } cells[] = {{"WheelPressure", FR_XIGBConfigSignalModel::PhyColumn, QStringLiteral("30")},
                 {"WheelPressure", FR_XIGBConfigSignalModel::RawColumn, QStringLiteral("300")},
                 {"WheelMode", FR_XIGBConfigSignalModel::RawColumn, QStringLiteral("7")},
                 {"WheelTorque", FR_XIGBConfigSignalModel::RawColumn, QStringLiteral("109")},
                 {"WheelTravel", FR_XIGBConfigSignalModel::RawColumn, QString::number(0x54321)}};
    for (const auto &expected : cells) {
        const int row = signalRow(signalModel, QString::fromLatin1(expected.name));
        QVERIFY2(row >= 0, expected.name);
        QCOMPARE(cell(signalModel, row, expected.column), expected.shown);
    }
    reopened.removeBlock(generator);
}

void E2EOnTheBusTest::checksumHereAgreesWithCrcmod()
{
    const QString why = E2EReference::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QList<QByteArray> inputs;
    QList<int> here;
    for (const QByteArray &payload : m_received.value(GeneratorSlot)) {
        inputs.append(profile1Data(payload));
        here.append(profile1Crc(inputs.last()));
    }
    QVERIFY(!inputs.isEmpty());
    QList<int> crcmod;
    QString error;
    QVERIFY2(E2EReference::profile1Crcs(DataId, inputs, &crcmod, &error), qPrintable(error));
    QCOMPARE(here, crcmod);
}

CORVANE_TEST_CLASS(E2EOnTheBusTest);

#include "tst_e2eonthebus.moc"
