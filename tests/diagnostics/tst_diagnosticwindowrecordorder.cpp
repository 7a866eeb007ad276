#include "diagnosticwindowenginerig.h"
#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <diagnostics/udstracemodel.h>
#include <doip/doipentity.h>
#include <ecu/ecutable.h>
#include <logging/xframelogger.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <QtTest>

namespace {

const int RunTimeout = 120000;

enum class Transport { IsoTp, DoIp };
enum class Run { PlainServices, TesterPresent, FirmwareDownload };

QString demoFolder()
{
    return QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo")));
}

// One row of the trace or one line of the UDS log.
struct Record
{
    QString dir; // "Tx", "Rx" or empty for a notice
    QString state;
    QString data;
    QTime time;
};

// The records break the bus's order: a request before the previous one's
// answer, an answer to no request or to another service, or a time before
// the one above. Empty when they keep it.
QString orderFault(const QList<Record> &records)
{
    QString open; // the SID of the request awaiting its answer
    QTime last;
    for (int i = 0; i < records.size(); ++i) {
        const Record &r = records.at(i);
        const QString where = QStringLiteral("row %1 (%2 %3 %4): ").arg(i).arg(r.dir, r.state, r.data.left(20));
        // Half a day back is the day's end, not a step back.
        if (last.isValid() && r.time < last && last.msecsTo(r.time) > -12 * 3600 * 1000)
            return where + QStringLiteral("its time %1 goes back from %2").arg(r.time.toString(QStringLiteral("hh:mm:ss.zzz")),
                                                                              last.toString(QStringLiteral("hh:mm:ss.zzz")));
        last = r.time;
        const QString sid = r.data.left(2).toUpper();
        if (r.dir.compare(QLatin1String("Tx"), Qt::CaseInsensitive) == 0) {
            if (!open.isEmpty())
                return where + QStringLiteral("sent before the answer to %1").arg(open);
            open = sid;
        } else if (r.dir.compare(QLatin1String("Rx"), Qt::CaseInsensitive) == 0) {
            const bool negative = sid == QLatin1String("7F");
            const QString answered = negative ? r.data.mid(3, 2).toUpper()
                                              : QString::number(sid.toInt(nullptr, 16) - 0x40, 16)
                                                    .toUpper()
                                                    .rightJustified(2, QLatin1Char('0'));
            if (open.isEmpty() || answered != open)
                return where + QStringLiteral("answers no request in flight (%1)").arg(open);
            const bool pending = negative && r.data.mid(6, 2) == QLatin1String("78");
            if (!pending)
                open.clear();
        }
    }
    return QString();
}

QTime timeOf(const QString &text)
{
    return QTime::fromString(text, QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

Q_DECLARE_METATYPE(Transport)
Q_DECLARE_METATYPE(Run)

// The trace and the UDS log of the diagnostic window hold every exchange as
// the bus had it: a request, then its answer, then the next request, each at
// the time its record carries, never going back. Requests are handed over
// in the client's thread while answers are logged in the job's thread; a
// window whose event loop is kept busy (a loaded machine) must not show the
// next request before the answer that let it go. Over ISO-TP through our
// engine's ECU and over DoIP to our DoIP entity, for plain services, a
// group with the cyclic tester present, and the demo's firmware download
// (sessions, the security-access and the download blocks).
class DiagnosticWindowRecordOrderTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void cleanup();
    void recordsKeepTheBusOrder_data();
    void recordsKeepTheBusOrder();

private:
    void openDemo(Transport transport);
    void addPlainServices(ServiceTreeItem *group);
    QList<Record> traceRecords() const;
    static QList<Record> logRecords(const QString &path);

    QTemporaryDir m_folder;
    std::unique_ptr<DoIPEntity> m_entity;
};

void DiagnosticWindowRecordOrderTest::cleanup()
{
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    tester->stopTimer();
    tester->setEnabled(false);
    m_window.reset();
    m_entity.reset();
    stopEngine();
}

void DiagnosticWindowRecordOrderTest::openDemo(Transport transport)
{
    // The demo in a folder of its own with the key library beside it.
    QVERIFY(m_folder.isValid());
    for (const QString &name : QDir(demoFolder()).entryList({QStringLiteral("*.pelm"), QStringLiteral("*.s19")},
                                                           QDir::Files)) {
        QFile::remove(m_folder.filePath(name));
        QVERIFY(QFile::copy(demoFolder() + QLatin1Char('/') + name, m_folder.filePath(name)));
    }
    const QString library = m_folder.filePath(QStringLiteral("libcorvane-demokey.so"));
    if (!QFileInfo::exists(library))
        QVERIFY(QFile::link(QStringLiteral(CORVANE_DEMO_KEYLIB), library));

    UdsEngineSupport::startEngine(m_settings, m_engine);
    if (QTest::currentTestFailed())
        return;
    m_project = std::make_unique<IProject>(nullptr, m_folder.filePath(QStringLiteral("demo.pelm")));
    m_project->setHAL(new BusEngine(m_project.get(), QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_project->deviceConnected() == 1, LinkTimeout);
    const QByteArray protocols = UdsEngineSupport::queryProtocols(m_project.get());
    QVERIFY2(!protocols.isEmpty(), "the engine did not report its protocols");
    DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    openWindow();
    if (QTest::currentTestFailed())
        return;
    if (transport == Transport::DoIp) {
        DoIPEntity::Options options;
        options.udpPort = 0;
        options.tcpPort = 0;
        m_entity = std::make_unique<DoIPEntity>(options);
        QString error;
        QVERIFY2(m_entity->start(&error), qPrintable(error));
        DiagnosticSettingDialog *dialog = m_window->settingDialog();
        dialog->findChild<QComboBox *>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(1);
        DoIPClient *doip = dialog->doipClient();
        doip->setLocalAddress(QHostAddress::LocalHost, 0);
        doip->setIdentificationTarget(QHostAddress::LocalHost, m_entity->udpPort());
        doip->setTcpPort(m_entity->tcpPort());
        doip->setTargetAddress(options.logicalAddress);
    }
    // The user loads the key library the unlock block names.
    ServiceTreeItem *download = m_window->serviceModel()->groupItems().at(1);
    auto *unlock = qobject_cast<UdsSecurityAccessFuncBlock *>(download->child(2)->service());
    QVERIFY(unlock);
    press(download->child(2));
    auto *path = m_window->findChild<QLineEdit *>(QStringLiteral("leScriptFileName0xFC"));
    QVERIFY(path);
    QTest::keyClick(path, Qt::Key_Return);
    QVERIFY(unlock->isKeyLibraryLoaded());
}

void DiagnosticWindowRecordOrderTest::addPlainServices(ServiceTreeItem *group)
{
    ServiceModel *model = m_window->serviceModel();
    const struct { quint8 id; const char *bytes; } jobs[] = {
        {0x10, "03"}, {0x22, "F190"}, {0x22, "F18C"}, {0x3E, "00"}, {0x22, "F186"}, {0x10, "01"}};
    for (const auto &job : jobs) {
        ServiceRecord record;
        record.serviceId = job.id;
        record.rawData = job.bytes;
        record.name = QStringLiteral("Job");
        model->insertService(record, group, group->childCount() - 1);
    }
    // The window's ids, as for a job the user adds.
    m_window->updateServiceInfo();
}

QList<Record> DiagnosticWindowRecordOrderTest::traceRecords() const
{
    UdsTraceModel *trace = m_window->traceModel();
    QList<Record> records;
    for (int row = 0; row < trace->rowCount(); ++row) {
        const auto cell = [trace, row](int column) { return trace->index(row, column).data().toString(); };
        QString dir = cell(UdsTraceModel::DirColumn);
        dir = dir.isEmpty() ? dir : dir.left(1) + dir.mid(1).toLower();
        records.append({dir, cell(UdsTraceModel::StateColumn), cell(UdsTraceModel::DataColumn),
                        timeOf(cell(UdsTraceModel::TimeColumn))});
    }
    return records;
}

QList<Record> DiagnosticWindowRecordOrderTest::logRecords(const QString &path)
{
    QFile file(path);
    QList<Record> records;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return records;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // "\ttime\tdir\tstate\t0xSID\tdata\tnote..."
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 7 || !fields.at(0).isEmpty())
            continue;
        records.append({fields.at(2), fields.at(3), fields.at(5).toUpper(), timeOf(fields.at(1))});
    }
    return records;
}

void DiagnosticWindowRecordOrderTest::recordsKeepTheBusOrder_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<Run>("run");
    QTest::addColumn<int>("rounds");

    QTest::newRow("ISO-TP: plain services") << Transport::IsoTp << Run::PlainServices << 12;
    QTest::newRow("ISO-TP: group with the cyclic tester present") << Transport::IsoTp << Run::TesterPresent << 12;
    QTest::newRow("ISO-TP: firmware download (sessions, security access, download)")
        << Transport::IsoTp << Run::FirmwareDownload << 4;
    QTest::newRow("DoIP: plain services") << Transport::DoIp << Run::PlainServices << 12;
    QTest::newRow("DoIP: group with the cyclic tester present") << Transport::DoIp << Run::TesterPresent << 12;
    QTest::newRow("DoIP: firmware download (sessions, security access, download)")
        << Transport::DoIp << Run::FirmwareDownload << 4;
}

void DiagnosticWindowRecordOrderTest::recordsKeepTheBusOrder()
{
    QFETCH(Transport, transport);
    QFETCH(Run, run);
    QFETCH(int, rounds);

    openDemo(transport);
    if (QTest::currentTestFailed())
        return;
    ServiceModel *model = m_window->serviceModel();
    ServiceTreeItem *group = model->groupItems().at(run == Run::FirmwareDownload ? 1 : 0);
    if (run != Run::FirmwareDownload)
        addPlainServices(group);
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    if (run == Run::TesterPresent) {
        // Due often: after most answers of the group.
        tester->setInterval(1);
        tester->setEnabled(true);
    }

    // A busy event loop, as on a loaded machine: each turn spends a while
    // elsewhere before it takes the next event.
    QTimer busy;
    busy.setInterval(0);
    connect(&busy, &QTimer::timeout, this, [] {
        QElapsedTimer spent;
        spent.start();
        while (spent.nsecsElapsed() < 2000000) {
        }
    });
    busy.start();

    for (int round = 0; round < rounds; ++round) {
        // The ECU from power-on, so every round runs the whole group.
        UdsTestSupport::RawJob reset(m_window->udsClient(), UdsTestSupport::hex("1101"));
        reset.setRequestId(EcuTable::PhysicalRequestId);
        QByteArray answer;
        reset.sendCmd(answer);
        QCOMPARE(answer, UdsTestSupport::hex("5101"));

        const QString logPath = m_folder.filePath(QStringLiteral("round%1.uds").arg(round));
        QVERIFY(m_window->traceModel()->logger()->open(logPath, 0, 0));
        press(group);
        launchAndWait(QStringLiteral("pbLaunchGroupServices"), RunTimeout);
        if (QTest::currentTestFailed())
            return;
        // Records a wrong road still carries come in now.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        m_window->traceModel()->logger()->close();

        for (int row = 0; row < group->childCount() - 1; ++row)
            QCOMPARE(group->child(row)->service()->state(), ServiceObject::Successed);
        const QList<Record> trace = traceRecords();
        const QList<Record> log = logRecords(logPath);
        QVERIFY2(trace.size() >= 2 * (group->childCount() - 1), qPrintable(QString::number(trace.size())));
        const QString traceFault = orderFault(trace);
        QVERIFY2(traceFault.isEmpty(), qPrintable(QStringLiteral("round %1, trace: %2").arg(round).arg(traceFault)));
        const QString logFault = orderFault(log);
        QVERIFY2(logFault.isEmpty(), qPrintable(QStringLiteral("round %1, UDS log: %2").arg(round).arg(logFault)));
        QCOMPARE(log.size(), trace.size());
    }
}

CORVANE_TEST_CLASS(DiagnosticWindowRecordOrderTest);

#include "tst_diagnosticwindowrecordorder.moc"
