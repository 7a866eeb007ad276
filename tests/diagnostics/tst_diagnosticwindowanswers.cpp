#include "diagnosticwindowenginerig.h"
#include "testregistry.h"
#include "udstestsupport.h"

#include <devicedialogs/connectdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

namespace {

const int RunTimeout = 60000;

struct TraceRow
{
    QString text;  // "RX 7E 00"
    QString state;
    QString description;
};

} // namespace

// Which request an answer is shown under, driven through the window against
// the ECU of our bus engine: a stopped request, a zero seed, and a device
// that is slow to tell what it holds.
class DiagnosticWindowAnswersTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void cleanup();
    void stopEndsThePendingRequest();
    void zeroSeedUnlocksWithoutKey();
    void slowDeviceIsLearntAndServed();
    void launchSaysWhenIsoTpIsNotRegistered();

private:
    // The window on the engine's ECU with the device's parameters taken and
    // the ECU reset to its power-on state.
    void openResetEcuWindow();
    ServiceObject *addStandard(const QString &text);
    QPushButton *launchButton(ServiceObject *service);
    void launch(ServiceObject *service);
    QList<TraceRow> trace() const;
    QStringList traceTexts() const;
    template<typename T>
    T *widget(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
};

void DiagnosticWindowAnswersTest::cleanup()
{
    stopEngine();
}

void DiagnosticWindowAnswersTest::openResetEcuWindow()
{
    openEcuWindow();
    if (QTest::currentTestFailed())
        return;
    emit m_project->devConfigIsotpUpdated();
    UdsTestSupport::RawJob reset(m_window->udsClient(), UdsTestSupport::hex("1101"));
    reset.setRequestId(EcuTable::PhysicalRequestId);
    QByteArray response;
    reset.sendCmd(response);
    QCOMPARE(response, UdsTestSupport::hex("5101"));
}

ServiceObject *DiagnosticWindowAnswersTest::addStandard(const QString &text)
{
    auto *list = widget<QListWidget>("udsStdMenuListWidget");
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    if (items.size() != 1)
        return nullptr;
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    ServiceTreeItem *group = m_window->currentGroupItem();
    return group->child(group->childCount() - 2)->service();
}

QPushButton *DiagnosticWindowAnswersTest::launchButton(ServiceObject *service)
{
    const QString name = QStringLiteral("pbLaunchService0x")
        + QString::number(service->serviceId(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return m_window->findChild<QPushButton *>(name);
}

void DiagnosticWindowAnswersTest::launch(ServiceObject *service)
{
    press(service);
    launchAndWait(launchButton(service)->objectName(), RunTimeout);
}

QList<TraceRow> DiagnosticWindowAnswersTest::trace() const
{
    UdsTraceModel *model = m_window->traceModel();
    QList<TraceRow> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        auto cell = [model, row](int column) { return model->index(row, column).data().toString(); };
        rows.append({cell(UdsTraceModel::DirColumn) + QLatin1Char(' ') + cell(UdsTraceModel::DataColumn),
                     cell(UdsTraceModel::StateColumn), cell(UdsTraceModel::DescriptionColumn)});
    }
    return rows;
}

QStringList DiagnosticWindowAnswersTest::traceTexts() const
{
    QStringList texts;
    for (const TraceRow &row : trace())
        texts.append(row.text);
    return texts;
}

// Our ECU answers routine 0x0203 with three "response pending" replies and
// its result after 600 ms. Stopped after the first pending reply and
// followed at once by a tester present: what comes for the routine is shown
// as its late answer, and the tester present goes out without waiting for it.
void DiagnosticWindowAnswersTest::stopEndsThePendingRequest()
{
    startEngine();
    if (QTest::currentTestFailed())
        return;
    openResetEcuWindow();
    if (QTest::currentTestFailed())
        return;
    ServiceObject *routine = addStandard(QStringLiteral("@FF - Customized Service"));
    ServiceObject *tester = addStandard(QStringLiteral("$3E - Tester Present"));
    QVERIFY(routine && tester);
    press(routine);
    widget<QPlainTextEdit>("pteRawData0xFF")->setPlainText(QStringLiteral("31 01 02 03"));

    // Stop and the next launch as the first pending reply shows, as a quick
    // user would: the routine's result is then still 600 ms away.
    bool relaunched = false;
    UdsTraceModel *model = m_window->traceModel();
    const QMetaObject::Connection watch = connect(model, &QAbstractItemModel::rowsInserted, this, [&] {
        if (relaunched || !traceTexts().contains(QStringLiteral("RX 7F 31 78")))
            return;
        relaunched = true;
        QTimer::singleShot(0, this, [&] {
            launchButton(routine)->click();
            press(tester);
            launchButton(tester)->click();
        });
    });
    press(routine);
    launchButton(routine)->click();
    QTRY_VERIFY_WITH_TIMEOUT(relaunched, RunTimeout);
    disconnect(watch);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isIdle() && traceTexts().contains(QStringLiteral("RX 71 01 02 03 00")),
                             RunTimeout);

    const QList<TraceRow> rows = trace();
    int answer = -1;
    int result = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const TraceRow &row = rows.at(i);
        QVERIFY2(row.state != QLatin1String("Pending"), qPrintable(row.text));
        if (row.text.startsWith(QLatin1String("RX 7F 31")) || row.text.startsWith(QLatin1String("RX 71"))) {
            QCOMPARE(row.state, QStringLiteral("Late Answer"));
            QCOMPARE(row.description, QStringLiteral("Late answer to the stopped request"));
            if (row.text == QLatin1String("RX 71 01 02 03 00"))
                result = i;
        } else if (row.text.startsWith(QLatin1String("RX 7E")) || row.text.startsWith(QLatin1String("RX 7F 3E"))) {
            QVERIFY2(answer < 0, qPrintable(row.text));
            answer = i;
        }
    }
    QVERIFY(result >= 0);
    QVERIFY(traceTexts().contains(QStringLiteral("TX 3E 00")));
    // The tester present went out while the ECU was still working on the
    // routine, which it says with "busy, repeat request"; held back until
    // the routine's result it would have been answered 7E 00.
    QVERIFY2(answer >= 0, qPrintable(traceTexts().join(QLatin1String(" | "))));
    QCOMPARE(rows.at(answer).text, QStringLiteral("RX 7F 3E 21"));
    QCOMPARE(rows.at(answer).state, QStringLiteral("Protocol Error"));
    QCOMPARE(routine->state(), ServiceObject::Stopped);
}

// Asked for a seed of the level it has unlocked, our ECU answers a zero
// seed: the block sends no key and succeeds, and the trace says why.
void DiagnosticWindowAnswersTest::zeroSeedUnlocksWithoutKey()
{
    startEngine();
    if (QTest::currentTestFailed())
        return;
    openResetEcuWindow();
    if (QTest::currentTestFailed())
        return;
    ServiceObject *session = addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    auto *unlock = qobject_cast<UdsSecurityAccessFuncBlock *>(
        addStandard(QStringLiteral("@FC - Security Access Function Block")));
    QVERIFY(session && unlock);
    press(session);
    widget<QComboBox>("cmbDiagSession0x10")->setCurrentIndex(2);
    press(unlock);
    widget<QComboBox>("cmbLoadKeyBy0xFC")->setCurrentIndex(1);
    auto *library = widget<QLineEdit>("leScriptFileName0xFC");
    library->setText(QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));
    QTest::keyClick(library, Qt::Key_Return);
    QCOMPARE(widget<QLabel>("labelParseState")->text(), QStringLiteral("Load Success"));

    launch(session);
    launch(unlock);
    QTRY_COMPARE_WITH_TIMEOUT(traceTexts().value(3), QStringLiteral("RX 67 02"), RunTimeout);
    QCOMPARE(unlock->state(), ServiceObject::Successed);

    launch(unlock);
    QCOMPARE(unlock->state(), ServiceObject::Successed);
    QTRY_COMPARE_WITH_TIMEOUT(traceTexts(), (QStringList{QStringLiteral("TX 27 01"),
                                                         QStringLiteral("RX 67 01 00 00 00 00")}),
                              RunTimeout);
    const TraceRow seed = trace().last();
    QCOMPARE(seed.state, QStringLiteral("Success"));
    QCOMPARE(seed.description, QStringLiteral("Zero seed: the level is already unlocked, no key needed"));
}

// A device that answers every command 1.3 s late: the connect dialog still
// learns its protocol set, so the launch registers ISO-TP with the device
// and the ECU answers.
void DiagnosticWindowAnswersTest::slowDeviceIsLearntAndServed()
{
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    linkEngine({QStringLiteral("--reply-delay"), QStringLiteral("1300")});
    if (QTest::currentTestFailed())
        return;
    ConnectDialog dialog(m_project.get());
    dialog.updateDeviceConnState(QStringLiteral("VirtualBus"), true);
    QTRY_VERIFY_WITH_TIMEOUT(!DeviceFeatureFlags::instance().supportedProtocols().isEmpty(), RunTimeout);
    openEcuWindow();
    if (QTest::currentTestFailed())
        return;
    ServiceObject *tester = addStandard(QStringLiteral("$3E - Tester Present"));
    QVERIFY(tester);
    launch(tester);
    QTRY_COMPARE_WITH_TIMEOUT(traceTexts(), (QStringList{QStringLiteral("TX 3E 00"), QStringLiteral("RX 7E 00")}),
                              RunTimeout);
    QCOMPARE(tester->state(), ServiceObject::Successed);
}

// Without the device's protocol set ISO-TP cannot be registered: the launch
// says so in the trace before its request goes out.
void DiagnosticWindowAnswersTest::launchSaysWhenIsoTpIsNotRegistered()
{
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    linkEngine();
    if (QTest::currentTestFailed())
        return;
    openEcuWindow();
    if (QTest::currentTestFailed())
        return;
    ServiceObject *tester = addStandard(QStringLiteral("$3E - Tester Present"));
    QVERIFY(tester);
    launch(tester);
    const QList<TraceRow> rows = trace();
    QVERIFY(rows.size() >= 2);
    QCOMPARE(rows.first().text.trimmed(), QString());
    // The run goes on: a warning, no success.
    QCOMPARE(rows.first().state, QStringLiteral("Warning"));
    QCOMPARE(rows.first().description,
             QStringLiteral("ISO-TP is not registered with the device: it has not reported its protocols, "
                            "and requests may go unanswered"));
    QCOMPARE(rows.at(1).text, QStringLiteral("TX 3E 00"));
}

CORVANE_TEST_CLASS(DiagnosticWindowAnswersTest);

#include "tst_diagnosticwindowanswers.moc"
