#include "diagnosticwindowenginerig.h"
#include "testregistry.h"

#include <device/hal.h>
#include <device/xbusframe.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <ecu/ecutable.h>

#include <QElapsedTimer>
#include <QGroupBox>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <limits>

namespace {

const int RunTimeout = 120000;

} // namespace

// The cyclic tester present as the bus sees it, sent from the diagnostic
// window to the ECU of our bus engine during a long group run while the
// window's thread is busy: no two tester presents stand closer than the
// period the user set, by the device's own time stamps.
class TesterPresentEngineTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void gapsNeverUnderThePeriod_data();
    void gapsNeverUnderThePeriod();

private:
    void addStandard(const QString &text);
};

void TesterPresentEngineTest::initTestCase()
{
    startEngine();
}

void TesterPresentEngineTest::cleanupTestCase()
{
    if (testerPresentCyclicInstance) {
        testerPresentCyclicInstance->stopTimer();
        testerPresentCyclicInstance->restoreDefaults();
    }
    stopEngine();
}

void TesterPresentEngineTest::addStandard(const QString &text)
{
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    QVERIFY(list);
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
}

void TesterPresentEngineTest::gapsNeverUnderThePeriod_data()
{
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<int>("sessionJobs");

    QTest::newRow("100 ms") << 100 << 300;
    QTest::newRow("300 ms") << 300 << 600;
}

void TesterPresentEngineTest::gapsNeverUnderThePeriod()
{
    QFETCH(int, periodMs);
    QFETCH(int, sessionJobs);

    openEcuWindow();
    if (QTest::currentTestFailed())
        return;
    auto *enable = m_window->settingDialog()->findChild<QGroupBox *>(QStringLiteral("gbTestPresentCyclic"));
    QVERIFY(enable);
    enable->setChecked(true);
    type("leTPRInterval", QString::number(periodMs));
    QVERIFY(testerPresentCyclicInstance->isEnabled());
    QCOMPARE(testerPresentCyclicInstance->interval(), periodMs);

    // Quick jobs one after the other: a tester present goes out after
    // the first response once it is due, so an early due mark shows.
    press(group()->child(0));
    for (int i = 0; i < sessionJobs; ++i)
        addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    QCOMPARE(group()->childCount(), sessionJobs + 1);
    press(group());

    // The tester presents as the device put them on the bus: single
    // frames 02 3E 00 to the ECU, with the device's 16-bit stamps.
    QList<quint16> stamps;
    connect(m_project->hal(), &HAL::normalFrame, this, [&stamps](const QByteArray &pdu) {
        const XBusFrame frame(pdu, false);
        if (frame.isValid() && frame.isTx() && frame.busId() == BusCan1
            && frame.id() == EcuTable::PhysicalRequestId && frame.data().startsWith(QByteArray::fromHex("023e00")))
            stamps.append(quint16(frame.timestamp()));
    });
    // The window's thread kept busy all along, in slices of a few ms.
    QTimer busy;
    connect(&busy, &QTimer::timeout, this, [] {
        QElapsedTimer spent;
        spent.start();
        while (spent.elapsed() < 3) {
        }
    });
    busy.start(0);
    launchAndWait(QStringLiteral("pbLaunchGroupServices"), RunTimeout);
    busy.stop();
    m_project->hal()->disconnect(this);
    QVERIFY(!QTest::currentTestFailed());

    QVERIFY2(stamps.size() >= 4, qPrintable(QStringLiteral("%1 tester presents").arg(stamps.size())));
    QStringList gaps;
    int shortest = std::numeric_limits<int>::max();
    for (int i = 1; i < stamps.size(); ++i) {
        const int gap = quint16(stamps.at(i) - stamps.at(i - 1));
        gaps << QString::number(gap);
        shortest = qMin(shortest, gap);
    }
    QVERIFY2(shortest >= periodMs, qPrintable(QStringLiteral("gaps (ms): ") + gaps.join(QLatin1Char(' '))));
    enable->setChecked(false);
}

CORVANE_TEST_CLASS(TesterPresentEngineTest);

#include "tst_testerpresentengine.moc"
