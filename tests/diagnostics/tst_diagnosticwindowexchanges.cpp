/*
 * Launches UDS jobs through the diagnostic window and checks them from both ends: what the ECU
 * received, and what the trace, the UDS log and the job's state say about it. A data row names the
 * jobs and the expected rows; the test starts the engine, opens and configures the window, adds
 * the jobs from the standard menu, launches them and compares. The order matters: a DoIP entity
 * has to listen before the window is pointed at its ports, and transport settings have to be in
 * place before the launch. Rows reach the trace through queued signals, so they are polled for,
 * while states are read once the run has ended. Window, entity, description and engine are shared
 * state that is torn down after each row.
 */
#include "diagnosticwindowenginerig.h"
#include "scripteddoipentity.h"
#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/cdddata.h>
#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsdataservices.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>
#include <logging/xframelogger.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Milliseconds, as an upper bound for a single wait. The waits end as soon as their condition
// holds, so a large value costs time only when a run fails.
const int RunTimeout = 60000;

// One job as the user makes it: taken from the standard menu, one combo of
// its page set, its suppress box ticked, or (customized service) its bytes
// typed.
struct Job
{
    // Has to equal the text of exactly one entry of the standard menu, or addJob() gives up.
    QString menu;
    // Object name of the combo, page suffix included. When it is empty no combo is touched and
    // index is ignored.
    QString combo;
    int index = -1;
    // Ticking the box sets bit 0x80 of the sub-function: 3E 00 goes out as 3E 80, 11 01 as 11 81.
    bool suppress = false;
    // Hex text for the raw data field, sent as typed. A request typed here that wants no answer
    // carries bit 0x80 already, as in 31 81.
    QString typed;
};

// Chooses the transport as well as the partner: TestEntity is reached over DoIP, Engine over CAN.
enum class Ecu { TestEntity, Engine };

// A description that gives the data of DID 0x0101 four bytes and of 0x0102
// two.
const char *const TwoDidDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<CANDELA><ECUDOC>
<DATATYPES>
<IDENT id="u32"><NAME><TUV xml:lang="en-US">Long</TUV></NAME><CVALUETYPE bl="32" enc="uns"/></IDENT>
<IDENT id="u16"><NAME><TUV xml:lang="en-US">Word</TUV></NAME><CVALUETYPE bl="16" enc="uns"/></IDENT>
</DATATYPES>
<ECU><VAR>
<DIAGCLASS><NAME><TUV xml:lang="en-US">Identification</TUV></NAME>
<DIAGINST><NAME><TUV xml:lang="en-US">Counter</TUV></NAME><STATICVALUE v="257"/>
<SIMPLECOMPCONT><DATAOBJ dtref="u32"><NAME><TUV xml:lang="en-US">Count</TUV></NAME></DATAOBJ></SIMPLECOMPCONT>
</DIAGINST>
<DIAGINST><NAME><TUV xml:lang="en-US">Limit</TUV></NAME><STATICVALUE v="258"/>
<SIMPLECOMPCONT><DATAOBJ dtref="u16"><NAME><TUV xml:lang="en-US">Value</TUV></NAME></DATAOBJ></SIMPLECOMPCONT>
</DIAGINST>
</DIAGCLASS>
</VAR></ECU>
</ECUDOC></CANDELA>
)";

QByteArray hex(const char *text)
{
    // fromHex() skips characters that are not hex digits, so spaces are allowed, but a mistyped
    // digit shortens the result without an error.
    return QByteArray::fromHex(text);
}

// The end of the names of a service's page widgets: 0x3E, 0xFF.
QString pageSuffix(const ServiceObject *service)
{
    // The prefix is added after toUpper(), so the x stays small: id 0x3e gives "3E" and then
    // "0x3E". An id below 0x10 is padded to two digits.
    return QStringLiteral("0x") + QString::number(service->serviceId(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

// The data columns travel as QVariant, so their types have to be known to the meta-type system
// before addColumn() and QFETCH use them. The macro specialises a Qt template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Ecu)
Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(QList<Job>)

// What went to the ECU and what came back, as the diagnostic window shows
// it: jobs launched as a user launches them, against a DoIP entity of the
// tests' own on loopback and against the ECU of our bus engine. For each
// run, what the ECU received and the rows of the trace and of the UDS log
// are compared with what happened on the wire.
class DiagnosticWindowExchangesTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void cleanup();
    void runShowsWhatHappened_data();
    void runShowsWhatHappened();
    void longSuppressedRequestEndsOnceTheDeviceHasSentIt_data();
    void longSuppressedRequestEndsOnceTheDeviceHasSentIt();
    void entitysRefusalShowsAsNotSent_data();
    void entitysRefusalShowsAsNotSent();

private:
    void openWindowFor(Ecu ecu);
    ServiceObject *addJob(const Job &job);
    QStringList traceRows() const;
    QStringList logRows(const QString &path) const;
    QStringList didValueCells() const;
    template<typename T>
    T *widget(const QString &name) const
    {
        // Searches the window's children at any depth by type and object name, and gives null when
        // nothing matches both.
        return m_window->findChild<T *>(name);
    }

    // Null in the CAN rows. A test that uses it creates and starts it before openWindowFor(),
    // which reads its ports; cleanup() frees it.
    std::unique_ptr<ScriptedDoIPEntity> m_entity;
};

// Qt Test calls this after every data row, failed ones included, so it also has to cope with a
// test that returned before it made a window or an entity.
void DiagnosticWindowExchangesTest::cleanup()
{
    // The window goes first, while the entity and the engine it talks to still exist.
    m_window.reset();
    m_entity.reset();
    // The description is the process's: the next test starts without it.
    CddData::instance()->parseCddFile(QString());
    stopEngine();
}

// Opens a window and sets its transport for the given ECU. A test that reopens its project calls
// it again, since the new window needs the same settings. Failures are recorded by Qt Test and not
// returned, so callers check currentTestFailed() afterwards.
void DiagnosticWindowExchangesTest::openWindowFor(Ecu ecu)
{
    openEcuWindow();
    if (QTest::currentTestFailed())
        return;
    // Negative answers come at once from both ECUs; the wait for them is
    // made generous so that a busy machine cannot make one come too late.
    m_window->udsClient()->setSuppressedAnswerWait(UdsServiceObject::RequestTimeoutMs);
    if (ecu == Ecu::Engine) {
        // Makes the window send its ISO 15765 parameters to the device, which then holds what the
        // settings dialog shows.
        emit m_project->devConfigIsotpUpdated();
        return;
    }
    DiagnosticSettingDialog *dialog = m_window->settingDialog();
    // Entry 1 is DoIP; the client settings below matter only with this transport chosen.
    dialog->findChild<QComboBox *>(QStringLiteral("cmbTransportLayer"))->setCurrentIndex(1);
    DoIPClient *doip = dialog->doipClient();
    doip->setLocalAddress(QHostAddress::LocalHost, 0);
    // The ports are asked of the running entity, not fixed here, so the entity has to be started
    // by now.
    doip->setIdentificationTarget(QHostAddress::LocalHost, m_entity->udpPort());
    doip->setTcpPort(m_entity->tcpPort());
    doip->setTargetAddress(ScriptedDoIPEntity::Address);
}

// Adds one job through the window's own widgets and leaves it selected. Returns null when the menu
// text does not match exactly one entry, or when the suppress box is absent or already ticked;
// callers turn that into a test failure naming the menu entry.
ServiceObject *DiagnosticWindowExchangesTest::addJob(const Job &job)
{
    auto *list = widget<QListWidget>(QStringLiteral("udsStdMenuListWidget"));
    const QList<QListWidgetItem *> items = list->findItems(job.menu, Qt::MatchExactly);
    if (items.size() != 1)
        return nullptr;
    // Emitting the view's signal stands in for the mouse. The lines below read the group straight
    // away, so they rely on the job having been added by the time emit returns.
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    ServiceTreeItem *group = m_window->currentGroupItem();
    // The group ends with an item that is not a job, so the newest job is the last but one: after
    // the first job there are 2 children and it is child 0, after the second there are 3 and it is
    // child 1.
    ServiceObject *service = group->child(group->childCount() - 2)->service();
    // Selected before its page is filled in, so that the settings go to this job and not to one
    // added earlier.
    press(service);
    const QString page = pageSuffix(service);
    if (!job.combo.isEmpty())
        widget<QComboBox>(job.combo)->setCurrentIndex(job.index);
    if (!job.typed.isEmpty())
        widget<QPlainTextEdit>(QStringLiteral("pteRawData") + page)->setPlainText(job.typed);
    if (job.suppress) {
        auto *box = widget<QCheckBox>(QStringLiteral("ckSuppressPosRes") + page);
        // A click toggles, so on a ticked box it would remove the suppression the row asks for.
        if (!box || box->isChecked())
            return nullptr;
        // click() emits clicked() as a user's click does; setChecked() would emit toggled() alone.
        box->click();
    }
    return service;
}

// "Dir|Data|State|Description" of every trace row.
QStringList DiagnosticWindowExchangesTest::traceRows() const
{
    UdsTraceModel *model = m_window->traceModel();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        // The row that stands for silence has no direction and no data, so it reads "||Success|No
        // Response Message Requested".
        for (int column : {int(UdsTraceModel::DirColumn), int(UdsTraceModel::DataColumn),
                           int(UdsTraceModel::StateColumn), int(UdsTraceModel::DescriptionColumn)})
            cells << model->index(row, column).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// "Dir|Status|Data|Note" of every record line of the UDS log.
QStringList DiagnosticWindowExchangesTest::logRows(const QString &path) const
{
    QFile file(path);
    // A log that cannot be opened becomes a row of its own, so the comparison fails with a
    // readable text instead of an empty list.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("no log")};
    QStringList rows;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Record lines begin with a tab, which makes field 0 empty; other lines are skipped.
        // split() keeps empty parts, so a record whose note is empty still has its 7 fields and
        // ends in "|", as in "Tx|Success|3e 80|".
        if (fields.size() < 7 || !fields.at(0).isEmpty())
            continue;
        rows << QStringList{fields.at(2), fields.at(3), fields.at(5), fields.at(6)}.join(QLatin1Char('|'));
    }
    return rows;
}

// Gives "id=data" for each row of the read-DID page, for example "0x0102=00 07". Without such a
// table the list is empty, which fails against any expected values.
QStringList DiagnosticWindowExchangesTest::didValueCells() const
{
    auto *table = widget<QTableView>(QStringLiteral("tblViewDataIdentifierList0x22"));
    QStringList cells;
    for (int row = 0; table && row < table->model()->rowCount(); ++row)
        cells << table->model()->index(row, 1).data().toString() + QLatin1Char('=')
                     + table->model()->index(row, 2).data().toString();
    return cells;
}

// Values are streamed in the order of the columns. The ones that do not apply to an ECU are
// fillers: DoIP rows give 0 for sessionAfter, CAN rows give empty lists for answers and received,
// and the test does not compare them.
void DiagnosticWindowExchangesTest::runShowsWhatHappened_data()
{
    QTest::addColumn<Ecu>("ecu");
    QTest::addColumn<QList<Job>>("jobs");
    // Launched as the group, else the last job alone.
    QTest::addColumn<bool>("asGroup");
    // The read-DID job of the row reads these DIDs.
    QTest::addColumn<QList<quint16>>("dids");
    // Loads TwoDidDescription before the window opens, so that the lengths of the two DIDs are
    // known.
    QTest::addColumn<bool>("describedDids");
    // Saved, and the project's window opened again before the launch.
    QTest::addColumn<bool>("reopened");
    // The test entity's answers: request, answer (hex).
    QTest::addColumn<QStringList>("answers");
    // What the test entity received (hex), or, of our engine's ECU, the
    // session it is in afterwards.
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<int>("sessionAfter");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QStringList>("log");
    // State of the last job alone, also when a whole group is launched.
    QTest::addColumn<int>("lastState");
    // Left empty when the row has no DID table to check.
    QTest::addColumn<QStringList>("didValues");

    // The index is a position in the combo and not the sub-function: 2 gives 10 03 here and 1
    // gives 10 02, while 1 in the reset combo gives 11 01.
    const Job extended{QStringLiteral("$10 - Diagnostic Session Control"), QStringLiteral("cmbDiagSession0x10"), 2};
    Job extendedQuiet = extended;
    extendedQuiet.suppress = true;
    const Job programmingQuiet{QStringLiteral("$10 - Diagnostic Session Control"),
                               QStringLiteral("cmbDiagSession0x10"), 1, true};
    const Job resetQuiet{QStringLiteral("$11 - ECU Reset"), QStringLiteral("cmbResetType0x11"), 1, true};
    const Job testerQuiet{QStringLiteral("$3E - Tester Present"), QString(), -1, true};
    const Job readDids{QStringLiteral("$22 - Read Data By Identifier")};
    auto custom = [](const char *typed) {
        Job job{QStringLiteral("@FF - Customized Service")};
        job.typed = QString::fromLatin1(typed);
        return job;
    };
    // The same event in the two column orders: the trace puts data before state, the log puts
    // status before data, so the empty fields fall in different places.
    const QString noAnswer = QStringLiteral("||Success|No Response Message Requested");
    const QString noAnswerLogged = QStringLiteral("|Success||No Response Message Requested");
    // Taken from the ECU's own table, so the expected answer follows the table if its content
    // changes. The trace prints hex in capitals and the log in small letters.
    const QByteArray vin = EcuTable::did(0xF190)->initial;
    const QString vinHex = QString::fromLatin1(vin.toHex(' ').toUpper());

    QTest::newRow("DoIP: suppressed request alone reaches the ECU")
        << Ecu::TestEntity << QList<Job>{testerQuiet} << false << QList<quint16>() << false << false
        << QStringList() << QStringList{QStringLiteral("3e80")} << 0
        << QStringList{QStringLiteral("TX|3E 80|Success|Tester Present"), noAnswer}
        << QStringList{QStringLiteral("Tx|Success|3e 80|"), noAnswerLogged} << int(ServiceObject::Successed)
        << QStringList();
    // The reset has no answer and no request after it that would prove it was sent, so the
    // entity's list of received requests is what shows that it left before the run ended.
    QTest::newRow("DoIP: suppressed reset last of a group reaches the ECU")
        << Ecu::TestEntity << QList<Job>{extended, resetQuiet} << true << QList<quint16>() << false << false
        << QStringList{QStringLiteral("1003=5003003201f4")} << QStringList{QStringLiteral("1003"), QStringLiteral("1181")}
        << 0
        << QStringList{QStringLiteral("TX|10 03|Success|Diagnostic Session Control"),
                       QStringLiteral("RX|50 03 00 32 01 F4|Success|Diagnostic Session Control"),
                       QStringLiteral("TX|11 81|Success|ECU Reset"), noAnswer}
        << QStringList{QStringLiteral("Tx|Success|10 03|"), QStringLiteral("Rx|Success|50 03 00 32 01 f4|"),
                       QStringLiteral("Tx|Success|11 81|"), noAnswerLogged}
        << int(ServiceObject::Successed) << QStringList();
    // The suppress bit holds back positive answers only. A refusal still arrives, has to be shown
    // and fails the job.
    QTest::newRow("DoIP: suppressed request refused")
        << Ecu::TestEntity << QList<Job>{programmingQuiet} << false << QList<quint16>() << false << false
        << QStringList{QStringLiteral("1082=7f1022")} << QStringList{QStringLiteral("1082")} << 0
        << QStringList{QStringLiteral("TX|10 82|Success|Diagnostic Session Control"),
                       QStringLiteral("RX|7F 10 22|Protocol Error|Diagnostic Session Control")}
        << QStringList{QStringLiteral("Tx|Success|10 82|"), QStringLiteral("Rx|Unkown|7f 10 22|")}
        << int(ServiceObject::Failed) << QStringList();
    // A positive answer to service 0x22 needs 0x62, two bytes of id and at least one of data,
    // hence 4. The 62 F1 here has the right first byte but still fails the job.
    QTest::newRow("DoIP: positive answer shorter than its service needs")
        << Ecu::TestEntity << QList<Job>{custom("22 F1 90")} << false << QList<quint16>() << false << false
        << QStringList{QStringLiteral("22f190=62f1")} << QStringList{QStringLiteral("22f190")} << 0
        << QStringList{QStringLiteral("TX|22 F1 90|Success|Customized Service"),
                       QStringLiteral("RX|62 F1|Failed|Answer too short: 2 byte(s), the service needs at least 4")}
        << QStringList{QStringLiteral("Tx|Success|22 f1 90|"),
                       QStringLiteral("Rx|Failed|62 f1|Answer too short: 2 byte(s), the service needs at least 4")}
        << int(ServiceObject::Failed) << QStringList();
    // The answer splits into 62, 0101 with 01 02 00 05, and 0102 with 00 07. The data of the first
    // DID begins with the bytes of the second id, so looking for 01 02 would cut the first value
    // to nothing; the described lengths of four and two bytes give the right split.
    QTest::newRow("DoIP: two described DIDs whose data hold the other's id")
        << Ecu::TestEntity << QList<Job>{readDids} << false << QList<quint16>{0x0101, 0x0102} << true << false
        << QStringList{QStringLiteral("2201010102=6201010102000501020007")}
        << QStringList{QStringLiteral("2201010102")} << 0
        << QStringList{QStringLiteral("TX|22 01 01 01 02|Success|Read Data By Identifier"),
                       QStringLiteral("RX|62 01 01 01 02 00 05 01 02 00 07|Success|Read Data By Identifier")}
        << QStringList{QStringLiteral("Tx|Success|22 01 01 01 02|"),
                       QStringLiteral("Rx|Success|62 01 01 01 02 00 05 01 02 00 07|")}
        << int(ServiceObject::Successed)
        << QStringList{QStringLiteral("0x0101=01 02 00 05"), QStringLiteral("0x0102=00 07")};
    // The launch happens in the second window, so the bytes 22 F1 90 can only come from the saved
    // configuration.
    QTest::newRow("DoIP: customized service saved and opened again")
        << Ecu::TestEntity << QList<Job>{custom("22 F1 90")} << false << QList<quint16>() << false << true
        << QStringList{QStringLiteral("22f190=62f1904142")} << QStringList{QStringLiteral("22f190")} << 0
        << QStringList{QStringLiteral("TX|22 F1 90|Success|Customized Service"),
                       QStringLiteral("RX|62 F1 90 41 42|Success|Customized Service")}
        << QStringList{QStringLiteral("Tx|Success|22 f1 90|"), QStringLiteral("Rx|Success|62 f1 90 41 42|")}
        << int(ServiceObject::Successed) << QStringList();

    // Nothing comes back on the bus, so the session the ECU is in afterwards is the proof that 10
    // 83 arrived.
    QTest::newRow("CAN: suppressed request alone reaches the ECU")
        << Ecu::Engine << QList<Job>{extendedQuiet} << false << QList<quint16>() << false << false
        << QStringList() << QStringList() << int(EcuTable::ExtendedSession)
        << QStringList{QStringLiteral("TX|10 83|Success|Diagnostic Session Control"), noAnswer}
        << QStringList{QStringLiteral("Tx|Success|10 83|"), noAnswerLogged} << int(ServiceObject::Successed)
        << QStringList();
    // The long answer to the first job must not turn up again under the second, which ends with
    // the row for silence.
    QTest::newRow("CAN: suppressed request after an answer shows none of it")
        << Ecu::Engine << QList<Job>{custom("22 F1 90"), extendedQuiet} << true << QList<quint16>() << false
        << false << QStringList() << QStringList() << int(EcuTable::ExtendedSession)
        << QStringList{QStringLiteral("TX|22 F1 90|Success|Customized Service"),
                       QStringLiteral("RX|62 F1 90 %1|Success|Customized Service").arg(vinHex),
                       QStringLiteral("TX|10 83|Success|Diagnostic Session Control"), noAnswer}
        << QStringList{QStringLiteral("Tx|Success|22 f1 90|"),
                       QStringLiteral("Rx|Success|62 f1 90 %1|").arg(vinHex.toLower()),
                       QStringLiteral("Tx|Success|10 83|"), noAnswerLogged}
        << int(ServiceObject::Successed) << QStringList();
    // The ECU refuses the change from the default session to programming with code 0x22, and the
    // session read afterwards is still the default one.
    QTest::newRow("CAN: suppressed request refused")
        << Ecu::Engine << QList<Job>{programmingQuiet} << false << QList<quint16>() << false << false
        << QStringList() << QStringList() << int(EcuTable::DefaultSession)
        << QStringList{QStringLiteral("TX|10 82|Success|Diagnostic Session Control"),
                       QStringLiteral("RX|7F 10 22|Protocol Error|Diagnostic Session Control")}
        << QStringList{QStringLiteral("Tx|Success|10 82|"), QStringLiteral("Rx|Unkown|7f 10 22|")}
        << int(ServiceObject::Failed) << QStringList();
}

// Builds the setting of one row, launches, then checks from the wire towards the window: the ECU
// first, then trace, log, state and DID table.
void DiagnosticWindowExchangesTest::runShowsWhatHappened()
{
    QFETCH(Ecu, ecu);
    QFETCH(QList<Job>, jobs);
    QFETCH(bool, asGroup);
    QFETCH(QList<quint16>, dids);
    QFETCH(bool, describedDids);
    QFETCH(bool, reopened);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, received);
    QFETCH(int, sessionAfter);
    QFETCH(QStringList, trace);
    QFETCH(QStringList, log);
    QFETCH(int, lastState);
    QFETCH(QStringList, didValues);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (describedDids) {
        const QString path = dir.filePath(QStringLiteral("twodids.cdd"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TwoDidDescription);
        // Closed so that the text is on disk before the parser opens the file by its path.
        file.close();
        CddData::instance()->parseCddFile(path);
        QVERIFY2(CddData::instance()->isLoaded(), qPrintable(CddData::instance()->errorString()));
    }
    if (ecu == Ecu::TestEntity) {
        m_entity = std::make_unique<ScriptedDoIPEntity>();
        QVERIFY(m_entity->start());
        for (const QString &pair : answers) {
            // "1003=5003003201f4" becomes the key 10 03 with the answer 50 03 00 32 01 F4.
            // Requests are looked up by their whole bytes, so a suppressed one needs its own key,
            // such as 1082.
            const QStringList parts = pair.split(QLatin1Char('='));
            m_entity->answers.insert(QByteArray::fromHex(parts.at(0).toLatin1()),
                                     QByteArray::fromHex(parts.at(1).toLatin1()));
        }
    }
    startEngine();
    if (QTest::currentTestFailed())
        return;
    openWindowFor(ecu);
    if (QTest::currentTestFailed())
        return;
    if (ecu == Ecu::Engine) {
        // The ECU from power-on: default session.
        UdsTestSupport::RawJob reset(m_window->udsClient(), hex("1101"));
        // The session is what a CAN row compares at the end, so every such row has to begin from a
        // known one. This exchange is not among the expected trace rows.
        reset.setRequestId(EcuTable::PhysicalRequestId);
        QByteArray response;
        reset.sendCmd(response);
        QCOMPARE(response, hex("5101"));
    }

    ServiceObject *last = nullptr;
    for (const Job &job : jobs) {
        last = addJob(job);
        QVERIFY2(last, qPrintable(job.menu));
        // Applies to each job of the row, so a row that lists DIDs may hold read-DID jobs only;
        // another kind fails the cast check.
        if (!dids.isEmpty()) {
            auto *read = qobject_cast<UdsReadDataByIdentifier *>(last);
            QVERIFY(read);
            QList<DidEntry> entries;
            for (quint16 did : dids)
                entries.append({did, QString()});
            read->setDataIdentifiers(entries);
        }
    }
    if (reopened) {
        m_window->saveUdsConfiguration();
        // This replaces the window, so the service pointer from addJob() must not be used any
        // more; last is fetched again from the restored group.
        openWindowFor(ecu);
        if (QTest::currentTestFailed())
            return;
        ServiceTreeItem *restored = group();
        // One more than the jobs, for the closing item of the group.
        QCOMPARE(restored->childCount(), jobs.size() + 1);
        last = restored->child(jobs.size() - 1)->service();
    }

    const QString logPath = dir.filePath(QStringLiteral("run.uds"));
    // Opened after the setup, so the log holds the launched run and not the reset sent before it.
    QVERIFY(m_window->traceModel()->logger()->open(logPath, 0, 0));
    if (asGroup) {
        press(group());
        launchAndWait(QStringLiteral("pbLaunchGroupServices"), RunTimeout);
    } else {
        press(last);
        launchAndWait(QStringLiteral("pbLaunchService") + pageSuffix(last), RunTimeout);
    }
    // What the ECU got, as it reads it.
    if (ecu == Ecu::TestEntity) {
        auto got = [this] {
            QStringList requests;
            for (const QByteArray &request : qAsConst(m_entity->received))
                requests << QString::fromLatin1(request.toHex());
            return requests;
        };
        // A job that expects no answer can end before the entity has read its request, so the list
        // is polled until it matches.
        QTRY_COMPARE_WITH_TIMEOUT(got(), received, RunTimeout);
    } else {
        // DID F186 is the active session: after 10 83 the answer is 62 F1 86 03.
        UdsTestSupport::RawJob read(m_window->udsClient(), hex("22F186"), 0x22);
        read.setRequestId(EcuTable::PhysicalRequestId);
        QByteArray response;
        read.sendCmd(response);
        QCOMPARE(response, hex("62F186") + QByteArray(1, char(sessionAfter)));
    }
    // The rows reach the window through queued signals.
    QTRY_COMPARE_WITH_TIMEOUT(traceRows(), trace, RunTimeout);
    // Closed only after the trace is complete, and before the file is read, so that no record is
    // still on its way.
    m_window->traceModel()->logger()->close();
    QCOMPARE(logRows(logPath), log);
    QCOMPARE(int(last->state()), lastState);
    if (!didValues.isEmpty()) {
        // Selecting the job again shows its page, where the value table is.
        press(last);
        QCOMPARE(didValueCells(), didValues);
    }
}

Q_DECLARE_METATYPE(QList<ServiceObject::ServiceState>)

void DiagnosticWindowExchangesTest::longSuppressedRequestEndsOnceTheDeviceHasSentIt_data()
{
    // Typed into the settings as the request id.
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<QList<Job>>("jobs");
    QTest::addColumn<QStringList>("trace");
    // One state for each job, in launch order.
    QTest::addColumn<QList<ServiceObject::ServiceState>>("states");

    // 154 bytes: a first frame and 22 consecutive frames, which the device
    // paces 127 ms apart: about 2.7 s on the wire.
    auto longRoutine = [](const char *routine) {
        QByteArray bytes = hex(routine);
        // Fills up with 00, 01, 02 and so on. Of the 154 bytes the first frame carries 6; the
        // other 148 at 7 a frame need 22 frames.
        for (int i = 0; bytes.size() < 154; ++i)
            bytes.append(char(i));
        Job job;
        job.menu = QStringLiteral("@FF - Customized Service");
        job.typed = QString::fromLatin1(bytes.toHex(' '));
        job.suppress = true;
        return job;
    };
    const Job refused = longRoutine("31810999"); // no such routine
    const Job accepted = longRoutine("31810201");
    Job tester;
    tester.menu = QStringLiteral("@FF - Customized Service");
    tester.typed = QStringLiteral("3E 00");
    auto sent = [](const Job &job) {
        return QStringLiteral("TX|%1|Success|Customized Service").arg(job.typed.toUpper());
    };
    const QString noAnswer = QStringLiteral("||Success|No Response Message Requested");
    const auto failed = ServiceObject::Failed;
    const auto succeeded = ServiceObject::Successed;

    // The refusal comes after more than 2 s of sending, although the wait for it is set to 1 s. It
    // is seen only if that wait starts when the device has finished.
    QTest::newRow("refused by the ECU once it has it whole")
        << QStringLiteral("7E0") << QList<Job>{refused}
        << QStringList{sent(refused), QStringLiteral("RX|7F 31 31|Protocol Error|Customized Service")}
        << QList<ServiceObject::ServiceState>{failed};
    QTest::newRow("accepted") << QStringLiteral("7E0") << QList<Job>{accepted}
                              << QStringList{sent(accepted), noAnswer} << QList<ServiceObject::ServiceState>{succeeded};
    // With no ECU at 7E5 nobody sends the flow control that a first frame needs, so the device
    // gives up. The first TX row stands for handing the request over, the second for the failed
    // sending.
    QTest::newRow("sent to an id no ECU answers")
        << QStringLiteral("7E5") << QList<Job>{accepted}
        << QStringList{sent(accepted),
                       QStringLiteral("TX|%1|Not sent|Not sent: the device could not send the request (send status 0x01)")
                           .arg(accepted.typed.toUpper())}
        << QList<ServiceObject::ServiceState>{failed};
    // If the first job ended on being handed over, 3E 00 would meet a device that is still
    // sending.
    QTest::newRow("followed in a group by 3E 00")
        << QStringLiteral("7E0") << QList<Job>{accepted, tester}
        << QStringList{sent(accepted), noAnswer, sent(tester), QStringLiteral("RX|7E 00|Success|Customized Service")}
        << QList<ServiceObject::ServiceState>{succeeded, succeeded};
}

// With the flow control's STmin overwritten to 127 ms, a long request that
// asks for no answer is seconds on the wire: its job ends only once the
// device has sent it (or failed to), a refusal after that fails it, and
// the next request reaches the bus rather than a device still busy.
void DiagnosticWindowExchangesTest::longSuppressedRequestEndsOnceTheDeviceHasSentIt()
{
    QFETCH(QString, requestId);
    QFETCH(QList<Job>, jobs);
    QFETCH(QStringList, trace);
    QFETCH(QList<ServiceObject::ServiceState>, states);

    startEngine();
    if (QTest::currentTestFailed())
        return;
    openEcuWindow(requestId);
    if (QTest::currentTestFailed())
        return;
    auto *overwrite = m_window->settingDialog()->findChild<QCheckBox *>(QStringLiteral("ckIsOverwriteRxFcStMin"));
    // The click below has to turn the overwriting on, so the box must start unticked.
    QVERIFY(overwrite && !overwrite->isChecked());
    overwrite->click();
    // Read as hex: 0x7F is 127, the largest STmin in whole milliseconds. The 22 consecutive frames
    // have 21 gaps, which makes 2667 ms.
    type("leStMinValue", QStringLiteral("7F"));
    // Well short of the time on the wire, and far longer than the ECU
    // takes to refuse a request it has whole.
    m_window->udsClient()->setSuppressedAnswerWait(1000);
    // Comes after the typing, because the window sends the parameters as they stand at this
    // moment.
    emit m_project->devConfigIsotpUpdated();

    QList<ServiceObject *> services;
    for (const Job &job : jobs) {
        services << addJob(job);
        QVERIFY2(services.last(), qPrintable(job.menu));
    }
    if (jobs.size() > 1) {
        press(group());
        launchAndWait(QStringLiteral("pbLaunchGroupServices"), RunTimeout);
    } else {
        press(services.last());
        launchAndWait(QStringLiteral("pbLaunchService") + pageSuffix(services.last()), RunTimeout);
    }
    QTRY_COMPARE_WITH_TIMEOUT(traceRows(), trace, RunTimeout);
    // The states column needs as many entries as there are jobs, since at() does not allow an
    // index past the end.
    for (int i = 0; i < services.size(); ++i)
        QCOMPARE(services.at(i)->state(), states.at(i));

    // The device is free again: the next request reaches the ECU.
    UdsTestSupport::RawJob present(m_window->udsClient(), hex("3E00"), 0x3E);
    // Set here and not taken from the settings, so the check also reaches the ECU after the row
    // that typed 7E5.
    present.setRequestId(EcuTable::PhysicalRequestId);
    QByteArray response;
    present.sendCmd(response);
    QCOMPARE(response, hex("7E00"));
}

// The suppressed and the unsuppressed request expect the same pair of rows, apart from the request
// bytes: one for the sending, which succeeded, and one for the entity's refusal.
void DiagnosticWindowExchangesTest::entitysRefusalShowsAsNotSent_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<quint16>("nackType");
    // Its meaning depends on nackType, as the two kinds of NACK have separate code lists.
    QTest::addColumn<quint8>("code");
    QTest::addColumn<QStringList>("trace");

    const Job reset{QStringLiteral("$11 - ECU Reset"), QStringLiteral("cmbResetType0x11"), 1, false, QString()};
    Job resetQuiet = reset;
    resetQuiet.suppress = true;
    const QString unreachable = QStringLiteral(
        "Not sent: the DoIP entity did not pass the request on: diagnostic message NACK 0x06 (target unreachable)");
    QTest::newRow("answered request, target unreachable")
        << reset << quint16(DoIP::DiagnosticMessageNack) << quint8(0x06)
        << QStringList{QStringLiteral("TX|11 01|Success|ECU Reset"), QStringLiteral("TX|11 01|Not sent|") + unreachable};
    QTest::newRow("suppressed request, target unreachable")
        << resetQuiet << quint16(DoIP::DiagnosticMessageNack) << quint8(0x06)
        << QStringList{QStringLiteral("TX|11 81|Success|ECU Reset"), QStringLiteral("TX|11 81|Not sent|") + unreachable};
    QTest::newRow("suppressed request, generic NACK")
        << resetQuiet << quint16(DoIP::GenericNack) << quint8(0x03)
        << QStringList{QStringLiteral("TX|11 81|Success|ECU Reset"),
                       QStringLiteral("TX|11 81|Not sent|Not sent: the DoIP entity refused the message: generic NACK "
                                      "0x03 (out of memory)")};
}

// A DoIP entity that does not pass a request on says so at once, whether
// the request asked for an answer or not: the job fails, and the trace
// tells the entity's code.
void DiagnosticWindowExchangesTest::entitysRefusalShowsAsNotSent()
{
    QFETCH(Job, job);
    QFETCH(quint16, nackType);
    QFETCH(quint8, code);
    QFETCH(QStringList, trace);

    m_entity = std::make_unique<ScriptedDoIPEntity>();
    QVERIFY(m_entity->start());
    ScriptedDoIPEntity::Refusal refusal;
    refusal.type = nackType;
    refusal.code = code;
    // The key has to be the bytes as sent: with the box ticked 01 becomes 81, so the refusal is
    // filed under 11 81 and not 11 01.
    m_entity->refusals.insert(job.suppress ? hex("1181") : hex("1101"), refusal);
    startEngine();
    if (QTest::currentTestFailed())
        return;
    openWindowFor(Ecu::TestEntity);
    if (QTest::currentTestFailed())
        return;
    ServiceObject *service = addJob(job);
    QVERIFY(service);
    press(service);
    launchAndWait(QStringLiteral("pbLaunchService") + pageSuffix(service), RunTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(traceRows(), trace, RunTimeout);
    // For a suppressed request this also shows that the lack of a UDS answer was not taken for
    // success.
    QCOMPARE(service->state(), ServiceObject::Failed);
}

CORVANE_TEST_CLASS(DiagnosticWindowExchangesTest);

#include "tst_diagnosticwindowexchanges.moc"
