#include "e2ereference.h"
#include "enginewindow.h"
#include "generatortestrig.h"
#include "profile1crc.h"

#include <app/mainwindow.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigbconfigsignalmodel.h>
#include <simulation/fr_xigblockconfig.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;
using namespace GeneratorTest;

namespace {

// The demo's BrakeStatus (slot 20 of Channel_A, sent by the ChassisECU):
// its checksum and counter are named BrakeChecksum and BrakeCounter and
// known only by their type in the file.
constexpr quint32 BrakeSlot = 20;
constexpr quint16 DataId = 0x120;
constexpr int CounterValues = 15;

quint8 byteAt(const QByteArray &payload, int at)
{
    return at < payload.size() ? quint8(payload.at(at)) : 0;
}

int counterOf(const QByteArray &payload)
{
    return byteAt(payload, 1) & 0x0F;
}

// The Profile 1 data of a payload, read from the layout the file gives:
// checksum byte 0, counter bits 8-11, BrakePressure bits 16-31, BrakeMode
// bits 32-39, low byte first. The protected signals follow the checksum's
// place and the counter in name order, BrakeMode in a 2-byte slot and
// BrakePressure in a 4-byte one.
QByteArray profile1Data(const QByteArray &payload)
{
    QByteArray data(2, '\0');
    data[1] = char(counterOf(payload));
    data.append(char(byteAt(payload, 4))).append('\0');
    data.append(char(byteAt(payload, 2))).append(char(byteAt(payload, 3))).append(2, '\0');
    return data;
}

// Empty when every frame carries the checksum of the values it carries and
// a counter below fifteen; else the first fault and how many.
QString checksumFaults(const QList<QByteArray> &frames)
{
    int wrong = 0;
    QString first;
    for (int i = 0; i < frames.size(); ++i) {
        const QByteArray &payload = frames.at(i);
        if (counterOf(payload) >= CounterValues)
            return QStringLiteral("frame %1 carries counter %2").arg(i).arg(counterOf(payload));
        const quint8 expected = Profile1::crc(DataId, profile1Data(payload));
        if (byteAt(payload, 0) != expected && !wrong++) {
            first = QStringLiteral("frame %1 (%2) carries checksum %3, its values need %4")
                        .arg(i)
                        .arg(QString::fromLatin1(payload.toHex(' ')))
                        .arg(byteAt(payload, 0), 2, 16, QLatin1Char('0'))
                        .arg(expected, 2, 16, QLatin1Char('0'));
        }
    }
    if (wrong)
        return QStringLiteral("%1 of %2 checksums wrong; %3").arg(wrong).arg(frames.size()).arg(first);
    return QString();
}

} // namespace

// The demo's E2E-protected frame as a receiver following Profile 1 sees it
// on our engine's bus, sent by its node and by a generator whose signals
// are edited: every frame must carry the checksum of the values it
// carries, whatever the payload held before.
class E2EDemoOnTheBusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nodeSendsChecksumsOfItsValues();
    void generatorEditsKeepChecksumsOfTheirValues();
    void checksumHereAgreesWithCrcmod();

private:
    SimulationView *view() const;
    bool gather(int count);
    void editRaw(FR_XIGBConfigSignalModel *signalModel, const QString &name, double value);

    EngineWindow m_rig;
    QList<QByteArray> m_brakeFrames;
    QObject m_receiver;
};

void E2EDemoOnTheBusTest::initTestCase()
{
    const QString demo = QDir::cleanPath(
        CorvaneTest::dataPath(QStringLiteral("../../../demo/chassis_flexray.xml")));
    const QString failed = m_rig.start(QStringLiteral("FlexRay 1"), QStringLiteral("FIBEX"), demo);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(DataBaseManager::instance()->fibexModel(BusFlexRay1));
    connect(view()->rootBlock(), &XBlock::recvFrame, &m_receiver, [this](FrameDataWrapper wrapper) {
        if (wrapper.data->id == BrakeSlot)
            m_brakeFrames.append(wrapper.data->data);
    }, Qt::QueuedConnection);
    m_rig.project()->setRunState(IProject::Running);
}

void E2EDemoOnTheBusTest::cleanupTestCase()
{
    if (m_rig.project())
        m_rig.project()->setRunState(IProject::Stopped);
    const QString engineErrors = m_rig.stop();
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    QCOMPARE(engineErrors, QString());
}

SimulationView *E2EDemoOnTheBusTest::view() const
{
    return m_rig.window()->simulationWindows().at(BusFlexRay1)->view();
}

bool E2EDemoOnTheBusTest::gather(int count)
{
    const int wanted = m_brakeFrames.size() + count;
    return QTest::qWaitFor([&] { return m_brakeFrames.size() >= wanted; }, kTryTimeoutMs);
}

void E2EDemoOnTheBusTest::editRaw(FR_XIGBConfigSignalModel *signalModel, const QString &name,
                                  double value)
{
    const int row = signalRow(*signalModel, name);
    QVERIFY2(row >= 0, qPrintable(name));
    QVERIFY(signalModel->setData(signalModel->index(row, FR_XIGBConfigSignalModel::RawColumn), value));
}

void E2EDemoOnTheBusTest::nodeSendsChecksumsOfItsValues()
{
    XBlock *node = view()->newItem(FlexRayNodeItem, QStringLiteral("ChassisECU"));
    QVERIFY(node);
    // More than two rounds of the fifteen counter values.
    QVERIFY(gather(40));
    const QString faults = checksumFaults(m_brakeFrames);
    view()->removeBlock(node);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void E2EDemoOnTheBusTest::generatorEditsKeepChecksumsOfTheirValues()
{
    XBlock *generator = view()->newVirtualItem(FlexRayGeneratorItem, QStringLiteral("FR_IG_demo"));
    QVERIFY(generator);
    auto dialog = std::make_unique<FR_XIGBlockConfig>(m_rig.project(), generator, m_rig.window());
    FR_XIGBConfigMsgModel *frames = dialog->messageModel();
    dialog->applyPickedFrame(0, {BrakeSlot, 0, 1});
    QVERIFY(frames->setData(frames->index(0, FR_XIGBConfigMsgModel::TxFlagColumn),
                            QStringLiteral("Time Triggered")));
    QVERIFY(frames->setData(frames->index(0, FR_XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                            Qt::CheckStateRole));
    frames->setActiveRow(0);
    const int first = m_brakeFrames.size();
    QVERIFY(gather(20));
    // Each edit while the last one's frames are on the bus: every variant
    // placed then starts from a payload that held other checksums.
    const double pressures[] = {1234, 7, 65535, 0x1200};
    for (double pressure : pressures) {
        editRaw(dialog->signalModel(), QStringLiteral("BrakePressure"), pressure);
        editRaw(dialog->signalModel(), QStringLiteral("BrakeMode"), int(pressure) % 3);
        QVERIFY(QTest::qWaitFor([&] {
            const QByteArray last = m_brakeFrames.value(m_brakeFrames.size() - 1);
            return (byteAt(last, 2) | byteAt(last, 3) << 8) == int(pressure);
        }, kTryTimeoutMs));
        QVERIFY(gather(20));
    }
    dialog.reset();
    view()->removeBlock(generator);
    const QString faults = checksumFaults(m_brakeFrames.mid(first));
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void E2EDemoOnTheBusTest::checksumHereAgreesWithCrcmod()
{
    const QString why = E2EReference::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QList<QByteArray> inputs;
    QList<int> here;
    for (const QByteArray &payload : qAsConst(m_brakeFrames)) {
        inputs.append(profile1Data(payload));
        here.append(Profile1::crc(DataId, inputs.last()));
    }
    QVERIFY(!inputs.isEmpty());
    QList<int> crcmod;
    QString error;
    QVERIFY2(E2EReference::profile1Crcs(DataId, inputs, &crcmod, &error), qPrintable(error));
    QCOMPARE(here, crcmod);
}

CORVANE_TEST_CLASS(E2EDemoOnTheBusTest);

#include "tst_e2edemoonthebus.moc"
