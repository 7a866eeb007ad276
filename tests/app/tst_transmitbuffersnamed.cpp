// FlexRay scenes that want more transmit buffers than the device has: a
// FIBEX node with many frames and the test generator's built-in frames. The
// real main window on a copy of the demo whose FIBEX holds the nodes, every
// frame our engine puts on the bus recorded: each frame is on the bus or
// named in the status bar as not placed, when the node is set up, when the
// generator is pressed, after Device > Reset and when buffers come free.
#include "testregistry.h"
#include "busenginetestsupport.h"
#include "busrecord.h"
#include "democopy.h"
#include "starteddemo.h"

#include <app/mainwindow.h>
#include <project/iproject.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/txbufferindexpool.h>
#include <simulation/xblock.h>
#include <simulation/xsimulator.h>

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = 30000;
// The nodes' frames lie in slots from here on, clear of the generator's.
constexpr int kFirstNodeSlot = 100;
constexpr int kBigFrames = 140;
constexpr int kMidFrames = 100;

// A FlexRay cluster whose BigECU sends kBigFrames frames on Channel_A and
// MidECU the first kMidFrames of them, each once every 64 cycles.
QByteArray nodesFibex()
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\" xmlns:ho=\"http://www.asam.net/xml\" "
                   "xmlns:flexray=\"http://www.asam.net/xml/fbx/flexray\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" VERSION=\"3.1.0\">\n"
                   "<fx:ELEMENTS><fx:CLUSTERS><fx:CLUSTER ID=\"CL\" xsi:type=\"flexray:CLUSTER-TYPE\">"
                   "<ho:SHORT-NAME>Big</ho:SHORT-NAME><fx:PROTOCOL>FlexRay</fx:PROTOCOL><fx:CHANNEL-REFS>"
                   "<fx:CHANNEL-REF ID-REF=\"CHA\"/></fx:CHANNEL-REFS></fx:CLUSTER></fx:CLUSTERS>\n"
                   "<fx:CHANNELS><fx:CHANNEL ID=\"CHA\"><ho:SHORT-NAME>Channel_A</ho:SHORT-NAME>"
                   "<fx:FRAME-TRIGGERINGS>\n";
    QByteArray frames;
    QByteArray bigOutputs;
    QByteArray midOutputs;
    for (int f = 0; f < kBigFrames; ++f) {
        x += QStringLiteral("<fx:FRAME-TRIGGERING ID=\"FT%1\"><fx:TIMINGS><fx:ABSOLUTELY-SCHEDULED-TIMING>"
                            "<fx:SLOT-ID>%2</fx:SLOT-ID><fx:BASE-CYCLE>0</fx:BASE-CYCLE>"
                            "<fx:CYCLE-REPETITION>64</fx:CYCLE-REPETITION></fx:ABSOLUTELY-SCHEDULED-TIMING>"
                            "</fx:TIMINGS><fx:FRAME-REF ID-REF=\"FR%1\"/></fx:FRAME-TRIGGERING>\n")
                 .arg(f)
                 .arg(kFirstNodeSlot + f)
                 .toUtf8();
        frames += QStringLiteral("<fx:FRAME ID=\"FR%1\"><ho:SHORT-NAME>Frame%1</ho:SHORT-NAME>"
                                 "<fx:BYTE-LENGTH>8</fx:BYTE-LENGTH><fx:FRAME-TYPE>APPLICATION</fx:FRAME-TYPE>"
                                 "</fx:FRAME>\n")
                      .arg(f)
                      .toUtf8();
        const QByteArray output = QStringLiteral("<fx:OUTPUT-PORT ID=\"OP%2_%1\"><fx:FRAME-TRIGGERING-REF "
                                                 "ID-REF=\"FT%1\"/></fx:OUTPUT-PORT>")
                                      .arg(f)
                                      .toUtf8();
        bigOutputs += QByteArray(output).replace("OP%2", "OPB");
        if (f < kMidFrames)
            midOutputs += QByteArray(output).replace("OP%2", "OPM");
    }
    const auto ecu = [](const char *name, const QByteArray &outputs) {
        return QByteArray("<fx:ECU ID=\"E_") + name + "\"><ho:SHORT-NAME>" + name
               + "</ho:SHORT-NAME><fx:CONNECTORS><fx:CONNECTOR ID=\"C_" + name
               + "\"><fx:CHANNEL-REF ID-REF=\"CHA\"/><fx:OUTPUTS>" + outputs
               + "</fx:OUTPUTS></fx:CONNECTOR></fx:CONNECTORS></fx:ECU>\n";
    };
    x += "</fx:FRAME-TRIGGERINGS></fx:CHANNEL></fx:CHANNELS>\n<fx:ECUS>\n" + ecu("BigECU", bigOutputs)
         + ecu("MidECU", midOutputs) + "</fx:ECUS>\n<fx:FRAMES>\n" + frames
         + "</fx:FRAMES></fx:ELEMENTS>\n</fx:FIBEX>\n";
    return x;
}

QSet<quint32> nodeSlots(int frames)
{
    QSet<quint32> slotIds;
    for (int f = 0; f < frames; ++f)
        slotIds.insert(quint32(kFirstNodeSlot + f));
    return slotIds;
}

// The slots a status text names as not placed.
QSet<quint32> namedSlots(const QString &text)
{
    QSet<quint32> slotIds;
    const int notPlaced = text.indexOf(QLatin1String("Not placed in the device"));
    if (notPlaced < 0)
        return slotIds;
    static const QRegularExpression slot(QStringLiteral("slot (\\d+)"));
    auto it = slot.globalMatch(text.mid(notPlaced));
    while (it.hasNext())
        slotIds.insert(it.next().captured(1).toUInt());
    return slotIds;
}

// What the user does, step by step.
enum class Step { BigNode, MidNode, Press, Reset, NodeOff, NodeOn };

} // namespace

class TransmitBuffersNamedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyFrameOnTheBusOrNamed_data();
    void everyFrameOnTheBusOrNamed();

private:
    // The demo copy with the nodes' FIBEX in the main window, the device
    // open and the project running.
    bool openProject();
    XBlock *addNode(const QString &name);
    // The last status text, once it begins with opening (any text when
    // empty) and names `refused` slots as not placed.
    QString settledStatus(const QString &opening, int refused);
    // Empty once every slot the scene wants is on the bus or named in text,
    // and none that text names is on the bus.
    QString checkAgainstBus(const QSet<quint32> &wanted, const QString &text);

    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_messages;
    BusRecord m_bus;
};

void TransmitBuffersNamedTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void TransmitBuffersNamedTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void TransmitBuffersNamedTest::init()
{
    // Whatever a case before left, every buffer is free: the counts below
    // are the device's 127.
    QCOMPARE(TxBufferIndexPool::instance()->freeCount(), TxBufferIndexPool::SlotCount);
}

void TransmitBuffersNamedTest::cleanup()
{
    m_messages.reset();
    m_window.reset();
    m_bus = BusRecord();
    m_dir.reset();
}

bool TransmitBuffersNamedTest::openProject()
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!copyDemoTo(m_dir->path()))
        return false;
    QFile fibex(m_dir->filePath(QStringLiteral("chassis_flexray.xml")));
    if (!fibex.open(QIODevice::WriteOnly | QIODevice::Truncate) || fibex.write(nodesFibex()) < 0)
        return false;
    fibex.close();
    m_window = openStartedProject(m_dir->filePath(QStringLiteral("demo.pelm")), m_bus, kTimeout);
    if (!m_window || !waitForProjectDatabases(m_window->project()))
        return false;
    m_messages = std::make_unique<QSignalSpy>(m_window->project(), &IProject::showMessage);
    return true;
}

XBlock *TransmitBuffersNamedTest::addNode(const QString &name)
{
    // What the node picker hands over.
    SimulationWindow *simulation = m_window->simulationWindows().value(BusFlexRay1);
    SimulationView *view = simulation ? simulation->view() : nullptr;
    XBlock *block = view ? view->newItem(FlexRayNodeItem, name) : nullptr;
    if (block)
        view->configNode()->child(name)->setValue(QString::number(int(FlexRayNodeItem)));
    return block;
}

QString TransmitBuffersNamedTest::settledStatus(const QString &opening, int refused)
{
    const auto last = [this] {
        return m_messages->isEmpty() ? QString() : m_messages->constLast().at(0).toString();
    };
    // The generator's thread, and a retry once buffers free, tell their part
    // through the event loop. The caller checks what came.
    static_cast<void>(QTest::qWaitFor([&] { return last().startsWith(opening) && namedSlots(last()).size() == refused; }, kTimeout));
    return last();
}

QString TransmitBuffersNamedTest::checkAgainstBus(const QSet<quint32> &wanted, const QString &text)
{
    const QSet<quint32> named = namedSlots(text);
    if (!wanted.contains(named))
        return QStringLiteral("named slots the scene does not send: %1").arg(text);
    const int mark = m_bus.size();
    QSet<quint32> missing;
    const auto seen = [&] {
        QSet<quint32> slotIds;
        for (const OnTheBus &frame : m_bus.since(mark)) {
            if (frame.bus == BusFlexRay1)
                slotIds.insert(frame.id);
        }
        return slotIds;
    };
    const bool complete = QTest::qWaitFor(
        [&] {
            missing = wanted - named - seen();
            return missing.isEmpty();
        },
        kTimeout);
    if (!complete) {
        QList<quint32> list = missing.values();
        std::sort(list.begin(), list.end());
        QStringList slotTexts;
        for (const quint32 slot : qAsConst(list))
            slotTexts << QString::number(slot);
        return QStringLiteral("neither on the bus nor named: slots %1 (status: %2)")
            .arg(slotTexts.join(QLatin1Char(' ')), text);
    }
    const QSet<quint32> namedButSent = named & seen();
    if (!namedButSent.isEmpty()) {
        QStringList told;
        for (const QList<QVariant> &message : qAsConst(*m_messages))
            told << message.at(0).toString().left(120);
        return QStringLiteral("named as not placed, yet on the bus: %1 slots (status: %2; told: %3)")
            .arg(namedButSent.size())
            .arg(text, told.join(QStringLiteral(" | ")));
    }
    return QString();
}

void TransmitBuffersNamedTest::everyFrameOnTheBusOrNamed_data()
{
    // Each step with the number of slots the status must then name.
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<int>>("refused");
    const auto steps = [](std::initializer_list<Step> list) {
        QList<int> out;
        for (const Step step : list)
            out << int(step);
        return out;
    };
    const int bigOver = kBigFrames - TxBufferIndexPool::SlotCount;
    const int generator = XSimulator::builtInRowCount();
    const int midAndGeneratorOver = kMidFrames + generator - TxBufferIndexPool::SlotCount;
    QTest::newRow("node beyond the buffers, at set-up and after a reset")
        << steps({Step::BigNode, Step::Reset}) << QList<int>{bigOver, bigOver};
    QTest::newRow("node, then the generator beyond the rest, at the press and after a reset")
        << steps({Step::MidNode, Step::Press, Step::Reset}) << QList<int>{0, midAndGeneratorOver, midAndGeneratorOver};
    QTest::newRow("generator, then the node beyond the rest, at set-up and after a reset")
        << steps({Step::Press, Step::MidNode, Step::Reset}) << QList<int>{0, midAndGeneratorOver, midAndGeneratorOver};
    QTest::newRow("both beyond the buffers, at set-up, the press and after a reset")
        << steps({Step::BigNode, Step::Press, Step::Reset}) << QList<int>{bigOver, bigOver + generator, bigOver + generator};
    QTest::newRow("buffers a switched-off node frees go to the generator, and back to the node")
        << steps({Step::BigNode, Step::Press, Step::NodeOff, Step::NodeOn, Step::Reset})
        << QList<int>{bigOver, bigOver + generator, 0, bigOver + generator, bigOver + generator};
}

void TransmitBuffersNamedTest::everyFrameOnTheBusOrNamed()
{
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, refused);
    QVERIFY(openProject());
    XBlock *node = nullptr;
    QSet<quint32> nodeWants;
    QSet<quint32> generatorWants;
    for (int i = 0; i < steps.size(); ++i) {
        switch (Step(steps.at(i))) {
        case Step::BigNode:
        case Step::MidNode: {
            const bool big = Step(steps.at(i)) == Step::BigNode;
            node = addNode(big ? QStringLiteral("BigECU") : QStringLiteral("MidECU"));
            QVERIFY(node);
            nodeWants = nodeSlots(big ? kBigFrames : kMidFrames);
            break;
        }
        case Step::Press:
            m_window->findChild<QAction *>(QStringLiteral("actionAddCAN2REAL"))->trigger();
            generatorWants = testGeneratorSlots();
            break;
        case Step::Reset:
            QVERIFY(resetDeviceAsUser(*m_window, kTimeout));
            break;
        case Step::NodeOff:
            node->stop();
            nodeWants.clear();
            break;
        case Step::NodeOn:
            node->start();
            nodeWants = nodeSlots(kBigFrames);
            break;
        }
        // What each step must say first: a reset what went back, buffers that
        // came free what went in; any other step only what is left out.
        QString opening;
        if (Step(steps.at(i)) == Step::Reset)
            opening = QStringLiteral("The device was reset; placed in it again:");
        else if (Step(steps.at(i)) == Step::NodeOff)
            opening = QStringLiteral("Transmit buffers came free; placed in the device now: the FlexRay test "
                                     "generator's transmit buffers.");
        else if (refused.at(i) > 0)
            opening = QStringLiteral("Not placed in the device:");
        const QString status = settledStatus(opening, refused.at(i));
        QVERIFY2(status.startsWith(opening), qPrintable(status));
        QCOMPARE(namedSlots(status).size(), refused.at(i));
        QCOMPARE(checkAgainstBus(nodeWants | generatorWants, status), QString());
    }
}

CORVANE_TEST_CLASS(TransmitBuffersNamedTest);

#include "tst_transmitbuffersnamed.moc"
