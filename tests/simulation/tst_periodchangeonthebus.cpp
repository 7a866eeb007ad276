#include "busenginetestsupport.h"
#include "generatortestrig.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xigblockconfig.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;
using namespace GeneratorTest;

// A CAN generator's period typed anew while it sends, on a project
// connected to our engine: what the bus carries afterwards.
class PeriodChangeOnTheBusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedPeriodNeverSendsTwoFramesInARow_data();
    void typedPeriodNeverSendsTwoFramesInARow();

private:
    QString writeProject();

    QTemporaryDir m_dir;
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void PeriodChangeOnTheBusTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
}

void PeriodChangeOnTheBusTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

QString PeriodChangeOnTheBusTest::writeProject()
{
    const QString path = m_dir.filePath(QStringLiteral("period.pelm"));
    ProjectStore store(QString{});
    ProjectStoreNode *root = store.root();
    root->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Period"));
    ProjectStoreNode *interfaces = root->child(QStringLiteral("Interfaces"));
    interfaces->child(QStringLiteral("CAN 1"))->setValue(QStringLiteral("1"));
    interfaces->child(QStringLiteral("CAN 1"))->child(QStringLiteral("DBC"))
        ->setValue(CorvaneTest::dataPath(QStringLiteral("generators.dbc")));
    return store.save(&path) ? path : QString();
}

void PeriodChangeOnTheBusTest::typedPeriodNeverSendsTwoFramesInARow_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("newPeriod");
    // Typed some 60 % into a period: the shorter one has run out by then.
    QTest::newRow("shortened") << 1000 << 200;
    QTest::newRow("lengthened") << 100 << 400;
}

// The frames before the edit, the one after it and the rest at the new
// period: no two of them come within a few milliseconds of each other.
void PeriodChangeOnTheBusTest::typedPeriodNeverSendsTwoFramesInARow()
{
    QFETCH(int, period);
    QFETCH(int, newPeriod);
    const QString path = writeProject();
    QVERIFY(!path.isEmpty());
    auto window = std::make_unique<MainWindow>(path);
    IProject *project = window->project();
    QVERIFY(waitForProjectDatabases(project));
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, kTryTimeoutMs);

    SimulationView *view = window->simulationWindows().at(BusCan1)->view();
    XBlock *block = view->newItem(CanGeneratorItem, QStringLiteral("IG_period"));
    QVERIFY(block);
    auto dialog = std::make_unique<XIGBlockConfig>(project, block, window.get());
    XIGBConfigMsgModel *messages = dialog->messageModel();
    dialog->applyPickedMessage(0, EngineData);
    messages->selectRow(0);
    const QModelIndex cycle = messages->index(0, XIGBConfigMsgModel::CycleColumn);
    QVERIFY(messages->setData(cycle, QString::number(period)));
    QVERIFY(messages->setData(messages->index(0, XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                              Qt::CheckStateRole));

    QList<qint64> times; // ms of the measurement, as the device stamped them
    QObject receiver;
    connect(view->rootBlock(), &XBlock::recvFrame, &receiver, [&times](FrameDataWrapper wrapper) {
        if (wrapper.data->id == EngineData)
            times.append(wrapper.data->time);
    }, Qt::QueuedConnection);
    project->setRunState(IProject::Running);
    block->start();
    QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 2, kTryTimeoutMs);
    // Where in the period the edit lands; nothing is measured by it.
    QTest::qWait(period * 6 / 10);
    QVERIFY(messages->setData(cycle, QString::number(newPeriod)));
    const int before = times.size();
    QTRY_VERIFY_WITH_TIMEOUT(times.size() >= before + 4, kTryTimeoutMs);
    block->stop();
    project->setRunState(IProject::Stopped);

    QStringList gaps;
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (int i = 1; i < times.size(); ++i) {
        gaps.append(QString::number(times.at(i) - times.at(i - 1)));
        shortest = std::min(shortest, times.at(i) - times.at(i - 1));
    }
    // Late frames may stand closer than a period; a second frame right
    // after the first is what must not come.
    QVERIFY2(shortest >= 20, qPrintable(QStringLiteral("gaps in ms: ") + gaps.join(QLatin1Char(' '))));

    dialog.reset();
    window.reset();
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

CORVANE_TEST_CLASS(PeriodChangeOnTheBusTest);

#include "tst_periodchangeonthebus.moc"
