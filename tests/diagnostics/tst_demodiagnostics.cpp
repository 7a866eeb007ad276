#include "diagnosticwindowenginerig.h"
#include "testregistry.h"

#include "intelhexpeers.h"
#include "udstestsupport.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/udsdownloadfuncblock.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udssessionservices.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString demoFolder()
{
    return QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
}

// The data records of an S-record file (S1, S2, S3), read here on their own
// rather than by the reader the download uses: adjacent records join into
// one range.
IntelHexPeers::Ranges sRecordRanges(const QString &path)
{
    IntelHexPeers::Ranges ranges;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ranges;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        const int addressBytes = text.startsWith("S1") ? 2 : text.startsWith("S2") ? 3 : text.startsWith("S3") ? 4 : 0;
        if (addressBytes == 0)
            continue;
        const QByteArray bytes = QByteArray::fromHex(text.mid(2));
        quint32 address = 0;
        for (int i = 1; i <= addressBytes; ++i)
            address = address << 8 | quint8(bytes.at(i));
        const QByteArray data = bytes.mid(1 + addressBytes, quint8(bytes.at(0)) - addressBytes - 1);
        if (!ranges.isEmpty() && ranges.last().first + quint32(ranges.last().second.size()) == address)
            ranges.last().second += data;
        else
            ranges.append(qMakePair(address, data));
    }
    return ranges;
}

} // namespace

// The demo project's diagnostic window against our bus engine: a first
// service, added as a new user adds it, is answered by the engine's ECU.
class DemoDiagnosticsTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void cleanup();
    void firstServiceIsAnswered();
    void engineHelpNamesTheEcuIds();
    void demoDownloadsItsFirmware();
};

void DemoDiagnosticsTest::cleanup()
{
    stopEngine();
}

void DemoDiagnosticsTest::firstServiceIsAnswered()
{
    UdsEngineSupport::startEngine(m_settings, m_engine);
    if (QTest::currentTestFailed())
        return;
    // Read only: nothing here saves the project.
    const QString demo = demoFolder() + QStringLiteral("/demo.pelm");
    QVERIFY(QFileInfo::exists(demo));
    m_project = std::make_unique<IProject>(nullptr, demo);
    m_project->setHAL(new BusEngine(m_project.get(), QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 1, LinkTimeout);
    const QByteArray protocols = UdsEngineSupport::queryProtocols(m_project.get());
    QVERIFY2(!protocols.isEmpty(), "the engine did not report its protocols");
    DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    openWindow();
    if (QTest::currentTestFailed())
        return;

    // The settings the user finds address the ECU.
    const QString requestText = QStringLiteral("0x") + QString::number(EcuTable::PhysicalRequestId, 16);
    const QString responseText = QStringLiteral("0x") + QString::number(EcuTable::ResponseId, 16);
    QCOMPARE(m_window->settingDialog()->findChild<QLineEdit *>(QStringLiteral("leTxReqId"))->text(), requestText);
    QCOMPARE(m_window->settingDialog()->findChild<QLineEdit *>(QStringLiteral("leRxId"))->text(), responseText);

    press(group()->child(0));
    auto *standard = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    QVERIFY(standard);
    const QList<QListWidgetItem *> items =
        standard->findItems(QStringLiteral("$10 - Diagnostic Session Control"), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit standard->doubleClicked(standard->model()->index(standard->row(items.first()), 0));
    auto *session = qobject_cast<UdsDiagSessionCtrl *>(group()->child(0)->service());
    QVERIFY(session);
    QCOMPARE(session->requestId(), EcuTable::PhysicalRequestId);
    QCOMPARE(session->responseId(), EcuTable::ResponseId);

    press(group()->child(0));
    launchAndWait(QStringLiteral("pbLaunchService0x10"), 30000);
    UdsTraceModel *trace = m_window->traceModel();
    QCOMPARE(trace->rowCount(), 2);
    const auto cell = [trace](int row, int column) { return trace->index(row, column).data().toString(); };
    QCOMPARE(cell(0, UdsTraceModel::DataColumn), QStringLiteral("10 01"));
    QCOMPARE(cell(1, UdsTraceModel::DirColumn), QStringLiteral("RX"));
    QCOMPARE(cell(1, UdsTraceModel::StateColumn), QStringLiteral("Success"));
    QVERIFY2(cell(1, UdsTraceModel::DataColumn).startsWith(QLatin1String("50 01")),
             qPrintable(cell(1, UdsTraceModel::DataColumn)));
}

// A user setting up a project of their own learns the ECU's ids from the
// engine itself.
void DemoDiagnosticsTest::engineHelpNamesTheEcuIds()
{
    QProcess engine;
    engine.start(BusEngineTestSupport::engineProgram(), {QStringLiteral("--help")});
    QVERIFY(engine.waitForFinished(30000));
    const QString help = QString::fromLocal8Bit(engine.readAllStandardOutput());
    const auto hex = [](quint32 id) { return QStringLiteral("0x") + QString::number(id, 16).toUpper(); };
    QVERIFY2(help.contains(QStringLiteral("requests on %1").arg(hex(EcuTable::PhysicalRequestId))), qPrintable(help));
    QVERIFY2(help.contains(QStringLiteral("responses on %1").arg(hex(EcuTable::ResponseId))), qPrintable(help));
    QVERIFY2(help.contains(hex(EcuTable::FunctionalRequestId)), qPrintable(help));
}

// The demo's firmware download group, run as it comes: the extended and the
// programming session, the programming level unlocked with the key library
// that ships with the program (loaded by the user on the block's page), and
// the image beside the project downloaded. The ECU's memory then holds it.
void DemoDiagnosticsTest::demoDownloadsItsFirmware()
{
    // The demo in a folder of its own with the key library beside it, as
    // the install and scripts/run.sh lay it out.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const QString &name : QDir(demoFolder()).entryList({QStringLiteral("*.pelm"), QStringLiteral("*.s19")},
                                                           QDir::Files)) {
        QVERIFY(QFile::copy(demoFolder() + QLatin1Char('/') + name, folder.filePath(name)));
    }
    const QString library = folder.filePath(QStringLiteral("libcorvane-demokey.so"));
    QVERIFY(QFile::link(QStringLiteral(CORVANE_DEMO_KEYLIB), library));

    UdsEngineSupport::startEngine(m_settings, m_engine);
    if (QTest::currentTestFailed())
        return;
    m_project = std::make_unique<IProject>(nullptr, folder.filePath(QStringLiteral("demo.pelm")));
    m_project->setHAL(new BusEngine(m_project.get(), QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 1, LinkTimeout);
    const QByteArray protocols = UdsEngineSupport::queryProtocols(m_project.get());
    QVERIFY2(!protocols.isEmpty(), "the engine did not report its protocols");
    DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    openWindow();
    if (QTest::currentTestFailed())
        return;

    const QList<ServiceTreeItem *> groups = m_window->serviceModel()->groupItems();
    QCOMPARE(groups.size(), 2);
    ServiceTreeItem *download = groups.at(1);
    QCOMPARE(download->service()->name(), QStringLiteral("Firmware Download"));
    QVERIFY(download->childCount() >= 4);
    auto *unlock = qobject_cast<UdsSecurityAccessFuncBlock *>(download->child(2)->service());
    auto *image = qobject_cast<UdsDownloadFuncBlock *>(download->child(3)->service());
    QVERIFY(unlock && image);
    // The project names both files beside itself; nothing is loaded yet.
    QCOMPARE(QFileInfo(unlock->keyLibraryPath()).absoluteFilePath(), QFileInfo(library).absoluteFilePath());
    QVERIFY(!unlock->isKeyLibraryLoaded());
    QCOMPARE(unlock->accessType(), quint8(0x11));
    QCOMPARE(QFileInfo(image->firmwareFilePath()).fileName(), QStringLiteral("ecu_firmware.s19"));

    // The user loads the library named on the page.
    press(download->child(2));
    auto *path = m_window->findChild<QLineEdit *>(QStringLiteral("leScriptFileName0xFC"));
    QVERIFY(path);
    QCOMPARE(path->text(), unlock->keyLibraryPath());
    QTest::keyClick(path, Qt::Key_Return);
    QVERIFY(unlock->isKeyLibraryLoaded());
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("labelParseState"))->text(), QStringLiteral("Load Success"));

    // The ECU starts from its power-on state.
    UdsTestSupport::RawJob reset(m_window->udsClient(), UdsTestSupport::hex("1101"));
    reset.setRequestId(EcuTable::PhysicalRequestId);
    QByteArray answer;
    reset.sendCmd(answer);
    QCOMPARE(answer, UdsTestSupport::hex("5101"));

    press(download);
    launchAndWait(QStringLiteral("pbLaunchGroupServices"), 60000);
    for (int row = 0; row < 4; ++row)
        QCOMPARE(download->child(row)->service()->state(), ServiceObject::Successed);

    UdsTraceModel *trace = m_window->traceModel();
    QStringList sent;
    for (int row = 0; row < trace->rowCount(); ++row) {
        if (trace->index(row, UdsTraceModel::DirColumn).data().toString() == QLatin1String("TX"))
            sent.append(trace->index(row, UdsTraceModel::DataColumn).data().toString().left(32));
    }
    QCOMPARE(sent.mid(0, 3), (QStringList{"10 03", "10 02", "27 11"}));
    QVERIFY2(sent.value(3).startsWith(QLatin1String("27 12 ")), qPrintable(sent.join(QLatin1Char('|'))));
    QCOMPARE(sent.value(4), QStringLiteral("34 00 44 00 00 10 00 00 00 06 00"));
    QVERIFY2(sent.value(5).startsWith(QLatin1String("36 01 ")), qPrintable(sent.join(QLatin1Char('|'))));
    QCOMPARE(sent.last(), QStringLiteral("37"));

    const IntelHexPeers::Ranges expected = sRecordRanges(folder.filePath(QStringLiteral("ecu_firmware.s19")));
    QCOMPARE(expected.size(), 1);
    IntelHexPeers::compareEcuMemory(
        [this](const QByteArray &request) {
            UdsTestSupport::RawJob job(m_window->udsClient(), request);
            job.setRequestId(EcuTable::PhysicalRequestId);
            QByteArray response;
            job.sendCmd(response);
            return response;
        },
        expected);
}

CORVANE_TEST_CLASS(DemoDiagnosticsTest);

#include "tst_demodiagnostics.moc"
