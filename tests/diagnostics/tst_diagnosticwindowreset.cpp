#include "diagnosticwindowenginerig.h"
#include "testregistry.h"

#include <device/xcmdframe.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udssendthread.h>
#include <diagnostics/udstracemodel.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const int RunTimeout = 30000;

} // namespace

// A launch over ISO-TP right after Device > Reset, before the device has
// been set up again (its protocols told, ISO-TP registered anew): the run
// waits for the set-up and is answered, or is refused with the reason; it
// never goes out to a device that drops it and ends in a bare timeout.
class DiagnosticWindowResetTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void launchRightAfterResetWaitsOrIsRefused_data();
    void launchRightAfterResetWaitsOrIsRefused();
    void resetMidSendEndsTheJobAndTheRelaunchGoesOut_data();
    void resetMidSendEndsTheJobAndTheRelaunchGoesOut();

private:
    // "State Data Description" of each trace row, trimmed.
    QStringList rowTexts() const;
    // Reboots the engine's device and waits for its acknowledgement.
    void rebootDevice();
};

void DiagnosticWindowResetTest::initTestCase()
{
    startEngine();
}

void DiagnosticWindowResetTest::cleanupTestCase()
{
    stopEngine();
}

void DiagnosticWindowResetTest::init()
{
    openEcuWindow();
    if (QTest::currentTestFailed())
        return;
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    QVERIFY(list);
    press(group()->child(0));
    const QList<QListWidgetItem *> items =
        list->findItems(QStringLiteral("$3E - Tester Present"), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    press(group()->child(0));
}

QStringList DiagnosticWindowResetTest::rowTexts() const
{
    UdsTraceModel *trace = m_window->traceModel();
    QStringList texts;
    for (int row = 0; row < trace->rowCount(); ++row) {
        QStringList cells;
        for (int column : {UdsTraceModel::StateColumn, UdsTraceModel::DataColumn, UdsTraceModel::DescriptionColumn}) {
            const QString text = trace->index(row, column).data().toString();
            if (!text.isEmpty())
                cells << text;
        }
        texts << cells.join(QLatin1Char(' '));
    }
    return texts;
}

void DiagnosticWindowResetTest::rebootDevice()
{
    bool acknowledged = false;
    const QMetaObject::Connection c =
        connect(m_project.get(), &Project::halCmdFrameResponse, this, [&acknowledged](const QByteArray &pdu) {
            if (XCmdFrame(pdu).responseType() == CmdResponseReset)
                acknowledged = true;
        });
    m_project->sendRawData(XCmdFrame::buildDeviceCmdReboot());
    const bool answered = QTest::qWaitFor([&acknowledged] { return acknowledged; }, LinkTimeout);
    disconnect(c);
    QVERIFY2(answered, "the engine did not acknowledge its reset");
}

void DiagnosticWindowResetTest::launchRightAfterResetWaitsOrIsRefused_data()
{
    // "reset": the device rebooted, then asked for its protocols as after
    // Device > Reset; "untold": the project reports a reset whose
    // protocols never come.
    QTest::addColumn<QString>("reset");
    // What happens while the launch waits: "nothing", "stop", "device lost".
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("trace"); // each row's start
    QTest::addColumn<QString>("buttonAfter");

    const QString waiting = QStringLiteral("Warning Waiting for the device to be set up again after its reset");
    QTest::newRow("device set up again: the run waits and is answered")
        << "reset" << "nothing"
        << QStringList{waiting, QStringLiteral("Success 3E 00"), QStringLiteral("Success 7E 00")} << "Launch";
    QTest::newRow("protocols never told: refused with the reason")
        << "untold" << "nothing"
        << QStringList{waiting, QStringLiteral("Failed Not sent: the device has not told its protocols within 5 s")}
        << "Launch";
    QTest::newRow("stopped while waiting: nothing goes out later") << "untold" << "stop" << QStringList{waiting}
                                                                   << "Launch";
    QTest::newRow("device lost while waiting: refused with the reason")
        << "untold" << "device lost"
        << QStringList{waiting, QStringLiteral("Failed Not sent: the connection with the device was lost")}
        << "Launch";
}

void DiagnosticWindowResetTest::launchRightAfterResetWaitsOrIsRefused()
{
    QFETCH(QString, reset);
    QFETCH(QString, then);
    QFETCH(QStringList, trace);
    QFETCH(QString, buttonAfter);

    auto *launch = m_window->findChild<QPushButton *>(QStringLiteral("pbLaunchService0x3E"));
    QVERIFY(launch);
    launchAndWait(QStringLiteral("pbLaunchService0x3E"), RunTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts().size(), 2, RunTimeout);
    QVERIFY2(rowTexts().at(1).startsWith(QLatin1String("Success 7E 00")), qPrintable(rowTexts().join('|')));

    if (reset == QLatin1String("reset")) {
        rebootDevice();
        if (QTest::currentTestFailed())
            return;
        // What the main window does once its "Please Wait" is dismissed;
        // the launch follows before the device could answer.
        m_project->deviceWasReset();
    } else {
        emit m_project->sigDeviceReset();
    }
    QVERIFY(m_window->isDeviceSettingUp());
    launch->click();
    QCOMPARE(launch->text(), QStringLiteral("Stop"));
    QVERIFY(!serviceTree()->isEnabled());

    if (then == QLatin1String("stop")) {
        QVERIFY(m_window->isLaunchHeld());
        launch->click();
        QVERIFY(m_window->isIdle());
        // The device set up after the Stop: the stopped launch stays unsent.
        emit m_project->sigDeviceProtocolsRead();
    } else if (then == QLatin1String("device lost")) {
        QVERIFY(m_window->isLaunchHeld());
        emit m_project->devConnectStateChanged(false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isIdle(), RunTimeout);
    UdsSendThread *thread = m_window->serviceModel()->sendThread();
    QTRY_VERIFY_WITH_TIMEOUT(!thread->currentItem() && thread->state() == UdsSendThread::Idle, RunTimeout);
    // Records travel through two queued hops: the model, then the window.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    const QStringList rows = rowTexts();
    QCOMPARE(rows.size(), trace.size());
    for (int i = 0; i < rows.size(); ++i)
        QVERIFY2(rows.at(i).startsWith(trace.at(i)), qPrintable(rows.join(QLatin1Char('|'))));
    QVERIFY(!m_window->isLaunchHeld());
    QCOMPARE(launch->text(), buttonAfter);
    QVERIFY(serviceTree()->isEnabled());
}

void DiagnosticWindowResetTest::resetMidSendEndsTheJobAndTheRelaunchGoesOut_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("note");
    QTest::newRow("Device > Reset")
        << "reset" << "Not sent: the device was reset before it told whether it sent the request";
    QTest::newRow("device lost")
        << "lost" << "Not sent: the connection with the device was lost before it told whether it sent the request";
}

// A request of 4095 bytes paced 127 ms a frame is minutes on the wire. The
// device reset (or lost) while it sends it tells nothing more of it: the job
// ends at once as not sent, not once the longest send could have taken, and
// the next launch goes out as soon as the device is set up again.
void DiagnosticWindowResetTest::resetMidSendEndsTheJobAndTheRelaunchGoesOut()
{
    QFETCH(QString, ending);
    QFETCH(QString, note);

    auto *overwrite = m_window->settingDialog()->findChild<QCheckBox *>(QStringLiteral("ckIsOverwriteRxFcStMin"));
    QVERIFY(overwrite && !overwrite->isChecked());
    overwrite->click();
    auto *stMin = m_window->settingDialog()->findChild<QLineEdit *>(QStringLiteral("leStMinValue"));
    QVERIFY(stMin);
    stMin->setText(QStringLiteral("7F"));
    emit stMin->editingFinished();
    emit m_project->devConfigIsotpUpdated();

    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    const QList<QListWidgetItem *> items =
        list->findItems(QStringLiteral("@FF - Customized Service"), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    ServiceObject *routine = group()->child(1)->service();
    QCOMPARE(routine->serviceId(), 0xFF);
    press(routine);
    QByteArray bytes = QByteArray::fromHex("31010201");
    for (int i = 0; bytes.size() < 4095; ++i)
        bytes.append(char(i));
    m_window->findChild<QPlainTextEdit *>(QStringLiteral("pteRawData0xFF"))
        ->setPlainText(QString::fromLatin1(bytes.toHex(' ')));
    QCOMPARE(routine->rawData(), bytes);

    auto *launch = m_window->findChild<QPushButton *>(QStringLiteral("pbLaunchService0xFF"));
    QVERIFY(launch);
    launch->click();
    // Handed to the device, which starts sending it.
    QTRY_VERIFY_WITH_TIMEOUT(!rowTexts().isEmpty(), RunTimeout);
    if (ending == QLatin1String("reset")) {
        rebootDevice();
        if (QTest::currentTestFailed())
            return;
        m_project->deviceWasReset();
    } else {
        m_project->closeDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!m_project->deviceConnected(), RunTimeout);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isIdle(), RunTimeout);
    QCOMPARE(routine->state(), ServiceObject::Failed);
    const QStringList rows = rowTexts();
    QVERIFY2(rows.last().startsWith(QLatin1String("Not sent ")) && rows.last().endsWith(note),
             qPrintable(rows.join(QLatin1Char('|'))));

    if (ending == QLatin1String("reset")) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isDeviceSettingUp(), RunTimeout);
    } else {
        emit m_project->sigRefreshDevice(0);
        QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 1, RunTimeout);
    }
    // The device is ready: the tester present goes out and is answered.
    press(group()->child(0));
    launchAndWait(QStringLiteral("pbLaunchService0x3E"), RunTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts().size(), 2, RunTimeout);
    QVERIFY2(rowTexts().at(1).startsWith(QLatin1String("Success 7E 00")), qPrintable(rowTexts().join('|')));
}

CORVANE_TEST_CLASS(DiagnosticWindowResetTest);

#include "tst_diagnosticwindowreset.moc"
