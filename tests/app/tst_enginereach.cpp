#include "testregistry.h"
#include "projecttestsupport.h"
#include "busenginetestsupport.h"

#include <app/mainwindow.h>
#include <device/busengine.h>
#include <devicedialogs/connectdialog.h>
#include <project/iproject.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

const int kTimeout = kTryTimeoutMs;

// A loopback port nothing listens on.
quint16 silentPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString statusText(MainWindow &window)
{
    QString text;
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>())
        text += label->text();
    return text.trimmed();
}

} // namespace

// The program started while a bus engine runs that it does not reach: the
// user is told where it looked and what to do, in the status bar and in the
// connection dialog, and Refresh tries again and tells the result.
class EngineReachTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reachTexts_data();
    void reachTexts();
    void unreachableEngineIsNamed();

private:
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void EngineReachTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
}

void EngineReachTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void EngineReachTest::reachTexts_data()
{
    QTest::addColumn<bool>("reached");
    QTest::addColumn<bool>("engineRuns");
    QTest::addColumn<QList<quint16>>("enginePorts");
    QTest::addColumn<QStringList>("told");
    const QString settings = QStringLiteral("Project > Global Settings");
    QTest::newRow("found") << true << false << QList<quint16>() << QStringList{"Bus engine found at 10.0.0.7:8123."};
    QTest::newRow("none runs: start one or set the port")
        << false << false << QList<quint16>()
        << QStringList{"No bus engine answers at 10.0.0.7:8123.", "Start corvane-busengine", settings, "Refresh"};
    QTest::newRow("one runs for a port not seen: set its port")
        << false << true << QList<quint16>()
        << QStringList{"No bus engine answers at 10.0.0.7:8123.", "One runs on this machine", settings,
                       "Refresh"};
    QTest::newRow("one runs at another port: both ports named")
        << false << true << QList<quint16>{8000}
        << QStringList{"No bus engine answers at 10.0.0.7:8123.", "One runs on this machine at port 8000",
                       "set port 8000 in " + settings, "Refresh"};
    QTest::newRow("several run: every port named")
        << false << true << QList<quint16>{8000, 8001}
        << QStringList{"No bus engine answers at 10.0.0.7:8123.", "at ports 8000, 8001", settings, "Refresh"};
}

void EngineReachTest::reachTexts()
{
    QFETCH(bool, reached);
    QFETCH(bool, engineRuns);
    QFETCH(QList<quint16>, enginePorts);
    QFETCH(QStringList, told);
    const QString text = BusEngine::reachText(reached, QStringLiteral("10.0.0.7:8123"), engineRuns, enginePorts);
    for (const QString &part : told)
        QVERIFY2(text.contains(part), qPrintable(text));
}

void EngineReachTest::unreachableEngineIsNamed()
{
    const quint16 silent = silentPort();
    m_settings->pointAt(silent);
    const QString tried = QStringLiteral("127.0.0.1:%1").arg(silent);
    // Other suites may run engines of their own meanwhile: the text names
    // the address tried and, among the ports where engines listen, ours.
    const QString ours = QStringLiteral(" %1").arg(m_engine.port());
    const auto namesBoth = [&tried, &ours](const QString &text) {
        return text.startsWith(QStringLiteral("No bus engine answers at %1.").arg(tried)) && text.contains(ours)
               && text.contains(QLatin1String("Project > Global Settings"));
    };

    auto window = openMainWindow(QString());
    ConnectDialog *dialog = window->project()->connectDialog();
    QVERIFY(dialog);
    auto *told = dialog->findChild<QLabel *>(QStringLiteral("m_lbEngineStatus"));
    auto *refresh = dialog->findChild<QPushButton *>(QStringLiteral("m_pbRefresh"));
    auto *devices = dialog->findChild<QComboBox *>(QStringLiteral("m_cbDeviceList"));
    QVERIFY(told && refresh && devices);

    // Our engine runs beside, on another port: none of the program's own is
    // started, and the user learns where it looked and where one listens.
    QTRY_VERIFY2_WITH_TIMEOUT(namesBoth(statusText(*window)), qPrintable(statusText(*window)), kTimeout);
    QVERIFY2(namesBoth(told->text()), qPrintable(told->text()));
    QCOMPARE(devices->count(), 0);

    // Refresh tries again: its result replaces what it showed meanwhile,
    // even when the result is the same.
    const QString before = told->text();
    refresh->click();
    QVERIFY(told->text() != before);
    QTRY_VERIFY2_WITH_TIMEOUT(namesBoth(told->text()), qPrintable(told->text()), kTimeout);

    // With the port of the running engine, the next Refresh finds it and
    // its device.
    m_settings->set(QStringLiteral("remoteServerPort"), m_engine.port());
    refresh->click();
    const QString found = BusEngine::reachText(true, QStringLiteral("127.0.0.1:%1").arg(m_engine.port()), false);
    QTRY_COMPARE_WITH_TIMEOUT(told->text(), found, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(devices->count() > 0, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(window->project()->deviceConnected() == 1, kTimeout);
}

CORVANE_TEST_CLASS(EngineReachTest);

#include "tst_enginereach.moc"
