#include "enginewindow.h"
#include "generatortestrig.h"
#include "tableediting.h"

#include <app/mainwindow.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/fr_xigbconfigmsgmodel.h>
#include <simulation/fr_xigbconfigsignalmodel.h>
#include <simulation/fr_xigblockconfig.h>
#include <simulation/paneldialog.h>
#include <simulation/panelsignalform.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QLineEdit>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;
using namespace GeneratorTest;

namespace {

// Frames of floats.xml, in the generator's rows (name order).
enum : quint32 { IntelSlot = 7, MotorolaSlot = 8 };
const QList<quint32> kSlots{IntelSlot, MotorolaSlot};

FibexFrameKey keyOf(quint32 slot)
{
    return {qint32(slot), 0, 1};
}

// What the trace and data windows got for one signal of a received frame.
struct Decoded
{
    double physical = 0;
    QString text;
};

// A double with every digit it has: QCOMPARE of two doubles forgives the
// last bits, which are what is tested here.
QString exact(double value)
{
    return QString::number(value, 'g', 17);
}

struct Received
{
    QByteArray payload;
    QHash<QString, Decoded> decoded;
};

} // namespace

// Float signals of a FIBEX database, sent by a FlexRay generator through our
// engine: values typed into the generator's signal table as a user types
// them (through the table's own delegate), start values, payload bytes
// edited by hand and values set on a signal panel go out as the exact IEEE
// pattern of the value, and the frames that come back decode to exactly
// the value their bits carry. The expected bytes are the IEEE patterns,
// written in the rows (low byte first for the Intel frame, high byte first
// for the Motorola one).
class FibexFloatsOnTheBusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startValuesAreTheDefaultsExactBits_data();
    void startValuesAreTheDefaultsExactBits();
    void typedValueGoesOutAsItsBits_data();
    void typedValueGoesOutAsItsBits();
    void editedPayloadBytesDecodeExactly();
    void panelValueGoesOutAsItsBits();

private:
    FR_XIGBConfigSignalModel *showFrame(quint32 slot);
    QModelIndex signalCell(quint32 slot, const QString &signal, int column);
    // Types text into a cell through the table's delegate (a null text
    // confirms the editor as it opened, its text into loaded); returns the
    // hint shown, empty when none.
    QString enter(quint32 slot, const QString &signal, int column, const QString &text,
                  QString *loaded = nullptr);
    // True once the last frames of slot our engine echoed carry payload.
    bool busCarries(quint32 slot, const QByteArray &payload);

    EngineWindow m_rig;
    XBlock *m_block = nullptr;
    std::unique_ptr<FR_XIGBlockConfig> m_dialog;
    QHash<quint32, QList<Received>> m_received;
    QObject m_receiver;
};

void FibexFloatsOnTheBusTest::initTestCase()
{
    const QString failed = m_rig.start(QStringLiteral("FlexRay 1"), QStringLiteral("FIBEX"),
                                       CorvaneTest::dataPath(QStringLiteral("floats.xml")));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(DataBaseManager::instance()->fibexModel(BusFlexRay1));
    IProject *project = m_rig.project();
    SimulationView *view = m_rig.window()->simulationWindows().at(BusFlexRay1)->view();
    connect(view->rootBlock(), &XBlock::recvFrame, &m_receiver, [this](FrameDataWrapper wrapper) {
        Received received;
        received.payload = wrapper.data->data;
        const DecodedSignals &values = wrapper.data->signalValues;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            received.decoded.insert(it.key(), {it.value().phyValue, it.value().valueText()});
        m_received[wrapper.data->id].append(received);
    }, Qt::QueuedConnection);
    m_block = view->newItem(FlexRayGeneratorItem, QStringLiteral("FR_IG_floats"));
    QVERIFY(m_block);
    m_dialog = std::make_unique<FR_XIGBlockConfig>(project, m_block, m_rig.window());
    FR_XIGBConfigMsgModel *frames = m_dialog->messageModel();
    for (int row = 0; row < kSlots.size(); ++row) {
        m_dialog->applyPickedFrame(row, keyOf(kSlots.at(row)));
        QVERIFY(frames->setData(frames->index(row, FR_XIGBConfigMsgModel::TxFlagColumn),
                                QStringLiteral("Time Triggered")));
        QVERIFY(frames->setData(frames->index(row, FR_XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                                Qt::CheckStateRole));
    }
    project->setRunState(IProject::Running);
}

void FibexFloatsOnTheBusTest::cleanupTestCase()
{
    if (m_rig.project())
        m_rig.project()->setRunState(IProject::Stopped);
    m_dialog.reset();
    const QString engineErrors = m_rig.stop();
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    QCOMPARE(engineErrors, QString());
}

FR_XIGBConfigSignalModel *FibexFloatsOnTheBusTest::showFrame(quint32 slot)
{
    FR_XIGBConfigMsgModel *frames = m_dialog->messageModel();
    frames->setActiveRow(kSlots.indexOf(slot));
    return m_dialog->signalModel();
}

QModelIndex FibexFloatsOnTheBusTest::signalCell(quint32 slot, const QString &signal, int column)
{
    FR_XIGBConfigSignalModel *model = showFrame(slot);
    return model->index(signalRow(*model, signal), column);
}

QString FibexFloatsOnTheBusTest::enter(quint32 slot, const QString &signal, int column,
                                       const QString &text, QString *loaded)
{
    const QModelIndex cell = signalCell(slot, signal, column);
    auto *table = m_dialog->findChild<QTableView *>(QStringLiteral("m_tblSignal"));
    return editCell(table, cell, [&text, loaded](QWidget *editor) {
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (!line)
            return QStringLiteral("no line editor");
        if (loaded)
            *loaded = line->text();
        if (!text.isNull()) {
            line->clear();
            QTest::keyClicks(line, text);
        }
        return QString();
    });
}

bool FibexFloatsOnTheBusTest::busCarries(quint32 slot, const QByteArray &payload)
{
    // Frames the engine sent from the buffer before an edit reached it may
    // still be on their way on a busy machine, some of them with the
    // payload of an earlier edit: the last three frames must carry it.
    m_received.remove(slot);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kTryTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QList<Received> received = m_received.value(slot);
        int run = 0;
        for (int i = received.size() - 1; i >= 0 && received.at(i).payload == payload; --i)
            ++run;
        if (run >= 3)
            return true;
        QTest::qWait(10);
    }
    const QList<Received> received = m_received.value(slot);
    qWarning() << "never saw" << payload.toHex() << "last:"
               << (received.isEmpty() ? QByteArray() : received.last().payload.toHex());
    return false;
}

void FibexFloatsOnTheBusTest::startValuesAreTheDefaultsExactBits_data()
{
    QTest::addColumn<quint32>("slot");
    QTest::addColumn<QByteArray>("payload");
    // RatioIntel -7.25e-05 (double 0xBF130164840E171A), GainIntel 0.1
    // (float 0x3DCCCCCD), Count 0.
    QTest::newRow("intelDoubleAndFloat")
        << quint32(IntelSlot) << QByteArray::fromHex("1a170e84640113bf" "cdcccc3d" "00000000");
    // RatioMotorola 1e300 (double 0x7E37E43C8800759C); GainMotorola's
    // default 1 is the number 1.0 (float 0x3F800000), not the pattern 1.
    QTest::newRow("motorolaDoubleAndWholeNumberFloat")
        << quint32(MotorolaSlot) << QByteArray::fromHex("7e37e43c8800759c" "3f800000" "00000000");
}

void FibexFloatsOnTheBusTest::startValuesAreTheDefaultsExactBits()
{
    QFETCH(quint32, slot);
    QFETCH(QByteArray, payload);
    QVERIFY(m_dialog);
    QVERIFY(busCarries(slot, payload));
}

void FibexFloatsOnTheBusTest::typedValueGoesOutAsItsBits_data()
{
    QTest::addColumn<quint32>("slot");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<double>("before");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("traced");
    QTest::addColumn<bool>("refused");

    const int phy = FR_XIGBConfigSignalModel::PhyColumn;
    const int raw = FR_XIGBConfigSignalModel::RawColumn;
    QTest::newRow("intelDoubleOnePointOne") << quint32(IntelSlot) << "RatioIntel" << 0.0 << phy << "1.1" << 0
                                            << QByteArray::fromHex("9a9999999999f13f") << "1.1" << "1.1" << false;
    QTest::newRow("intelDoubleSmallNegative") << quint32(IntelSlot) << "RatioIntel" << 0.0 << phy << "-7.25e-05" << 0
                                              << QByteArray::fromHex("1a170e84640113bf") << "-7.25e-05"
                                              << "-7.25e-05" << false;
    QTest::newRow("intelDoubleHuge") << quint32(IntelSlot) << "RatioIntel" << 0.0 << phy << "1e300" << 0
                                     << QByteArray::fromHex("9c7500883ce4377e") << "1e+300" << "1e+300" << false;
    // The cell shows what the float's bits carry; the trace 15 digits of it.
    QTest::newRow("intelFloatPointOne") << quint32(IntelSlot) << "GainIntel" << 0.0 << phy << "0.1" << 8
                                        << QByteArray::fromHex("cdcccc3d") << "0.10000000149011612"
                                        << "0.100000001490116" << false;
    QTest::newRow("motorolaDoubleOnePointOne") << quint32(MotorolaSlot) << "RatioMotorola" << 0.0 << phy << "1.1" << 0
                                               << QByteArray::fromHex("3ff199999999999a") << "1.1" << "1.1" << false;
    QTest::newRow("motorolaFloatSmallNegative") << quint32(MotorolaSlot) << "GainMotorola" << 0.0 << phy << "-7.25e-05"
                                                << 8 << QByteArray::fromHex("b8980b24") << "-7.249999907799065e-05"
                                                << "-7.24999990779907e-05" << false;
    // A float holds at most about 3.4e38: 1e300 would go out as infinity.
    QTest::newRow("floatBeyondItsRangeIsRefused") << quint32(MotorolaSlot) << "GainMotorola" << 2.5 << phy << "1e300"
                                                  << 8 << QByteArray::fromHex("40200000") << "2.5" << "2.5" << true;
    // The raw cell takes the pattern: 0x3FF0000000000000 is 1.0.
    QTest::newRow("rawPatternOfADouble") << quint32(IntelSlot) << "RatioIntel" << 0.0 << raw << "4607182418800017408" << 0
                                         << QByteArray::fromHex("000000000000f03f") << "1" << "1" << false;
}

void FibexFloatsOnTheBusTest::typedValueGoesOutAsItsBits()
{
    QFETCH(quint32, slot);
    QFETCH(QString, signal);
    QFETCH(double, before);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QString, traced);
    QFETCH(bool, refused);
    QVERIFY(m_dialog);
    QVERIFY(m_dialog->signalModel()->setData(signalCell(slot, signal, FR_XIGBConfigSignalModel::PhyColumn), before));

    const QString hint = enter(slot, signal, column, typed);
    QVERIFY2(hint.isEmpty() != refused, qPrintable(hint));
    QCOMPARE(signalCell(slot, signal, FR_XIGBConfigSignalModel::PhyColumn).data().toString(), shown);
    const QSharedPointer<XFrameData> frame = m_dialog->messageModel()->frameAt(kSlots.indexOf(slot));
    QVERIFY(frame);
    const QByteArray payload = frame->data();
    QCOMPARE(payload.mid(offset, bytes.size()).toHex(), bytes.toHex());
    QVERIFY(busCarries(slot, payload));
    // What came back decodes to exactly the value the bits carry.
    const Decoded decoded = m_received.value(slot).last().decoded.value(signal);
    QCOMPARE(exact(decoded.physical), exact(shown.toDouble()));
    QCOMPARE(decoded.text, traced);
}

void FibexFloatsOnTheBusTest::editedPayloadBytesDecodeExactly()
{
    QVERIFY(m_dialog);
    showFrame(IntelSlot);
    const QSharedPointer<XFrameData> frame = m_dialog->messageModel()->frameAt(kSlots.indexOf(IntelSlot));
    QVERIFY(frame);
    // 1.1, then the double after it: only the lowest byte differs.
    QByteArray bytes = QByteArray::fromHex("9a9999999999f13f" "cdcc8c3f" "05000000");
    m_dialog->applyEditedPayload(frame, bytes);
    QCOMPARE(signalCell(IntelSlot, QStringLiteral("RatioIntel"), FR_XIGBConfigSignalModel::PhyColumn).data().toString(),
             QStringLiteral("1.1"));
    bytes[0] = char(0x9b);
    m_dialog->applyEditedPayload(frame, bytes);
    QCOMPARE(signalCell(IntelSlot, QStringLiteral("RatioIntel"), FR_XIGBConfigSignalModel::PhyColumn).data().toString(),
             QStringLiteral("1.1000000000000003"));
    QCOMPARE(signalCell(IntelSlot, QStringLiteral("GainIntel"), FR_XIGBConfigSignalModel::PhyColumn).data().toString(),
             QStringLiteral("1.100000023841858"));
    QCOMPARE(signalCell(IntelSlot, QStringLiteral("Count"), FR_XIGBConfigSignalModel::PhyColumn).data().toString(),
             QStringLiteral("5"));
    QVERIFY(busCarries(IntelSlot, bytes));

    // The editor opens on every digit the double needs: confirmed as it
    // opened, it keeps the bits.
    QString loaded;
    QCOMPARE(enter(IntelSlot, QStringLiteral("RatioIntel"), FR_XIGBConfigSignalModel::PhyColumn, QString(), &loaded),
             QString());
    QCOMPARE(loaded, QStringLiteral("1.1000000000000003"));
    QCOMPARE(frame->data().toHex(), bytes.toHex());

    // Another signal's edit encodes that signal only: the double keeps the
    // bits the bytes gave it.
    QCOMPARE(enter(IntelSlot, QStringLiteral("Count"), FR_XIGBConfigSignalModel::PhyColumn, QStringLiteral("6")),
             QString());
    bytes[12] = 6;
    QCOMPARE(frame->data().toHex(), bytes.toHex());
    QVERIFY(busCarries(IntelSlot, bytes));
}

void FibexFloatsOnTheBusTest::panelValueGoesOutAsItsBits()
{
    IProject *project = m_rig.project();
    QVERIFY(project);
    ProjectStoreNode *node = project->projectStore()->root()->child(QStringLiteral("Simulations"))
        ->child(QStringLiteral("Simulation5"))->child(QStringLiteral("Panel5_floats"));
    auto panel = std::make_unique<PanelDialog>(QStringLiteral("Panel5_floats"), node, project, BusFlexRay1);
    PanelSignalForm *form = panel->addSignal(QStringLiteral("RatioMotorola"), keyOf(MotorolaSlot));
    QVERIFY(form);
    panel->on_startSignalButton_clicked();
    QVERIFY(panel->isRunning());
    // As the form reports a settled value.
    form->SigValueChanged(QStringLiteral("-7.25e-05"));
    const QSharedPointer<XFrameData> frame = panel->frame(QStringLiteral("FloatsMotorola"));
    QVERIFY(frame);
    QCOMPARE(frame->data().left(8).toHex(), QByteArray("bf130164840e171a"));
    QVERIFY(busCarries(MotorolaSlot, frame->data()));
    const Decoded decoded = m_received.value(MotorolaSlot).last().decoded.value(QStringLiteral("RatioMotorola"));
    QCOMPARE(exact(decoded.physical), exact(-7.25e-05));
    panel->on_startSignalButton_clicked();
}

CORVANE_TEST_CLASS(FibexFloatsOnTheBusTest);

#include "tst_fibexfloatsonthebus.moc"
