// The program on the demo project with our engine, walked from fixed seeds
// by a user who tries whatever is reachable: nothing may bring it down. Each
// step is in the test log ("walk seed S step N: ..."), so that a failure, a
// sanitizer report included, names the seed and the steps that led to it.
#include "testregistry.h"
#include "busenginetestsupport.h"
#include "democopy.h"
#include "modalanswerer.h"
#include "projecttestsupport.h"
#include "uiwalker.h"

#include <app/mainwindow.h>
#include <project/databasemanager.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace BusEngineTestSupport;

namespace {

// Steps of one walk: enough to build items, open their windows and
// dialogs and close the project under them, short enough for a loaded
// machine under the sanitizers.
const int kStepsPerWalk = 300;
// Only a walk that no longer moves reaches it.
const int kWalkGuardMs = 200000;

} // namespace

class MainWindowWalkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void walkFromSeedLeavesTheProgramStanding_data();
    void walkFromSeedLeavesTheProgramStanding();

private:
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void MainWindowWalkTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    // The engine plays its demo scenario, so that Start brings traffic.
    QVERIFY2(m_engine.start({}), "our bus engine did not start");
}

void MainWindowWalkTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void MainWindowWalkTest::cleanup()
{
    DataBaseManager::instance()->unloadAll();
    m_settings->set(QStringLiteral("recentProject"), QStringList());
}

void MainWindowWalkTest::walkFromSeedLeavesTheProgramStanding_data()
{
    QTest::addColumn<quint32>("seed");
    // Seed 1 found a bus's item deleted with its project while its frame
    // had the scene's focus (the bus item double-clicked, its log switch
    // clicked, then a project closed): Qt's widget destructor had the proxy
    // walk a focus chain it had already taken apart.
    QTest::newRow("seed 1") << quint32(1);
    QTest::newRow("seed 7") << quint32(7);
    QTest::newRow("seed 42") << quint32(42);
    QTest::newRow("seed 1009") << quint32(1009);
    QTest::newRow("seed 65537") << quint32(65537);
}

void MainWindowWalkTest::walkFromSeedLeavesTheProgramStanding()
{
    QFETCH(quint32, seed);
    // A copy of the demo of its own: the walk saves, logs and opens files.
    QTemporaryDir folder;
    QVERIFY(copyDemoTo(folder.path(), {QStringLiteral("second.pelm")}));
    // An earlier walk may have pointed the link elsewhere in the settings.
    m_settings->pointAt(m_engine.port());
    m_settings->set(QStringLiteral("recentProject"), QStringList{folder.filePath(QStringLiteral("second.pelm"))});

    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<MainWindow>(folder.filePath(QStringLiteral("demo.pelm")));
    QVERIFY(waitForProjectDatabases(window->project()));
    window->show();

    UiWalker walker(window.get(), seed, kStepsPerWalk, folder.path());
    walker.start();
    QTRY_VERIFY_WITH_TIMEOUT(walker.isDone(), kWalkGuardMs);
    QVERIFY2(walker.failure().isEmpty(), qPrintable(walker.failure()));
    QCOMPARE(walker.stepsTaken(), kStepsPerWalk);

    // Ending the program ends any walk: Exit is its last step, saving
    // nothing.
    std::printf("walk seed %u last step: Exit, discarding\n", seed);
    std::fflush(stdout);
    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::Discard));
    window->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kTryTimeoutMs);
    QCOMPARE(answers.stuck, QStringList());
    window.reset();
    std::printf("walk seed %u: %d steps in %lld ms\n", seed, walker.stepsTaken(), clock.elapsed());
    std::fflush(stdout);
}

CORVANE_TEST_CLASS(MainWindowWalkTest);

#include "tst_mainwindowwalk.moc"
