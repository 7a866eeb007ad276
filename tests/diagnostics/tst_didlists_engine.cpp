/*
 * Drives the diagnostic window by emitting its views' signals and clicking its buttons, then
 * compares table cells, service objects and the trace with the bytes expected of the simulated
 * ECU. Each test adds services through add() or addFromCatalogue(), selects one with press(),
 * launches it and reads the model that table() returns. The engine is started once for the class
 * while openEcuWindow() runs before each test, so bytes written to the ECU outlive the test that
 * wrote them. The loaded description is shared through CddData::instance(), which is why cleanup()
 * resets it.
 */
#include "diagnosticwindowenginerig.h"
#include "modalboxcatcher.h"
#include "testregistry.h"

#include <diagnostics/cdddata.h>
#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstracemodel.h>
#include <diagnostics/udswritedidsfunctionblock.h>
#include <ecu/ecutable.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

const int RunTimeout = 30000;

// A description that gives the ECU serial number F18C sixteen bytes of data
// (the ECU answers ten), with its read service in the catalogue.
const char *const LongSerialNumberDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<CANDELA><ECUDOC>
<DATATYPES>
<IDENT id="u32"><NAME><TUV xml:lang="en-US">Long</TUV></NAME><CVALUETYPE bl="32" enc="uns"/></IDENT>
</DATATYPES>
<ECU><VAR>
<DIAGCLASS><NAME><TUV xml:lang="en-US">Identification</TUV></NAME>
<DIAGINST><NAME><TUV xml:lang="en-US">ECU Serial Number</TUV></NAME><STATICVALUE v="61836"/>
<SIMPLECOMPCONT>
<DATAOBJ dtref="u32"><NAME><TUV xml:lang="en-US">Part 1</TUV></NAME></DATAOBJ>
<DATAOBJ dtref="u32"><NAME><TUV xml:lang="en-US">Part 2</TUV></NAME></DATAOBJ>
<DATAOBJ dtref="u32"><NAME><TUV xml:lang="en-US">Part 3</TUV></NAME></DATAOBJ>
<DATAOBJ dtref="u32"><NAME><TUV xml:lang="en-US">Part 4</TUV></NAME></DATAOBJ>
</SIMPLECOMPCONT>
<SERVICE><NAME><TUV xml:lang="en-US">Read</TUV></NAME>
<SHORTCUTNAME><TUV xml:lang="en-US">Read ECU Serial Number</TUV></SHORTCUTNAME></SERVICE>
</DIAGINST>
</DIAGCLASS>
</VAR></ECU>
</ECUDOC></CANDELA>
)";

// The cell text is compared exactly, so this has to give the page's own form: the bytes 0x0A 0xF1
// become "0A F1", upper case with single spaces.
QString spacedHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// The DID lists of the window against the simulated ECU of our bus engine,
// over ISO 15765-2: the lists made as a user makes them, Launch pressed,
// the values as the page shows them.
class DidListsEngineTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void readPageFillsTheValueCells();
    void serialNumberDescribedLongerKeepsItsBytes_data();
    void serialNumberDescribedLongerKeepsItsBytes();
    void writeListFromCsvIsWrittenAndReadsBack();

private:
    UdsServiceObject *add(const QString &menuText);
    UdsServiceObject *addFromCatalogue(const QString &text);
    // Null presses the group.
    void press(ServiceObject *service);
    QStandardItemModel *table(const char *name);
};

void DidListsEngineTest::initTestCase()
{
    startEngine();
}

void DidListsEngineTest::cleanupTestCase()
{
    stopEngine();
}

void DidListsEngineTest::init()
{
    openEcuWindow();
}

void DidListsEngineTest::cleanup()
{
    // The description is the process's: the next test starts without it.
    CddData::instance()->parseCddFile(QString());
}

// The group's last child is a row that stays last. It is pressed first, and the new service then
// appears just before it, hence childCount() - 1 before the double click and childCount() - 2
// after. Null comes back when the view or its model is absent, when the text does not match
// exactly one entry, or when the new service is of another class.
UdsServiceObject *DidListsEngineTest::addFromCatalogue(const QString &text)
{
    auto *tree = m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    emit tree->pressed(m_window->serviceModel()->indexOfItem(group()->child(group()->childCount() - 1)));
    auto *view = m_window->findChild<QTreeView *>(QStringLiteral("udsCddMenuServiceView"));
    if (!view || !view->model())
        return nullptr;
    // The hit limit of -1 asks for all matches; with the default of one, a second entry of the
    // same text would slip past the size check below. MatchRecursive makes the search go below the
    // top-level rows.
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text, -1,
                                                       Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
    if (found.size() != 1)
        return nullptr;
    emit view->doubleClicked(found.first());
    return qobject_cast<UdsServiceObject *>(group()->child(group()->childCount() - 2)->service());
}

// Works like addFromCatalogue(), but with the flat list of standard services. No match or several
// give null, which the callers catch with QVERIFY after their cast.
UdsServiceObject *DidListsEngineTest::add(const QString &menuText)
{
    auto *tree = m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    emit tree->pressed(m_window->serviceModel()->indexOfItem(group()->child(group()->childCount() - 1)));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    const QList<QListWidgetItem *> items = list->findItems(menuText, Qt::MatchExactly);
    if (items.size() != 1)
        return nullptr;
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    return qobject_cast<UdsServiceObject *>(group()->child(group()->childCount() - 2)->service());
}

// The service is found by pointer among the group's children, so one that is not in the group
// presses nothing and the earlier selection stays.
void DidListsEngineTest::press(ServiceObject *service)
{
    auto *tree = m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"));
    if (!service) {
        emit tree->pressed(m_window->serviceModel()->indexOfItem(group()));
        return;
    }
    for (int row = 0; row < group()->childCount(); ++row) {
        if (group()->child(row)->service() == service)
            emit tree->pressed(m_window->serviceModel()->indexOfItem(group()->child(row)));
    }
}

QStandardItemModel *DidListsEngineTest::table(const char *name)
{
    return qobject_cast<QStandardItemModel *>(m_window->findChild<QTableView *>(QLatin1String(name))->model());
}

void DidListsEngineTest::readPageFillsTheValueCells()
{
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(add(QStringLiteral("$22 - Read Data By Identifier")));
    QVERIFY(read);
    press(read);
    const QList<quint16> dids{0xF187, 0xF189, 0xF18C};
    QStandardItemModel *model = table("tblViewDataIdentifierList0x22");
    // Each click is expected to append one row to a list that starts empty, so the loop counter is
    // also the index of the new row.
    for (int row = 0; row < dids.size(); ++row) {
        m_window->findChild<QPushButton *>(QStringLiteral("pb_AddDataIdentifier_RDByIdentifier"))->click();
        // The DID is entered as "f187", lower case without a prefix; after the run the same cell
        // has to read "0xF187".
        model->setData(model->index(row, 1), QString::number(dids.at(row), 16));
    }
    // Shows before the launch that the cell edits reached the service: 22 is the service id,
    // followed by each DID with its high byte first.
    QCOMPARE(read->rawData(), QByteArray::fromHex("22F187F189F18C"));
    ModalBoxCatcher boxes;
    launchAndWait(QStringLiteral("pbLaunchService0x22"), RunTimeout);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(model->rowCount(), dids.size());
    for (int row = 0; row < dids.size(); ++row) {
        QCOMPARE(model->index(row, 1).data().toString(),
                 QStringLiteral("0x") + QString::number(dids.at(row), 16).toUpper());
        // Holds only as long as no earlier test writes these three DIDs, since the engine keeps
        // running between tests.
        QCOMPARE(model->index(row, 2).data().toString(), spacedHex(EcuTable::did(dids.at(row))->initial));
    }
}

void DidListsEngineTest::serialNumberDescribedLongerKeepsItsBytes_data()
{
    // The catalogue's entry to add; none: a read-DID job of the DIDs.
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QList<quint16>>("dids");

    // The description stores the DID in decimal, 61836, which is F18C; service 22 and the
    // SHORTCUTNAME text complete the entry.
    QTest::newRow("the catalogue's Read ECU Serial Number")
        << QStringLiteral("22 F1 8C - Read ECU Serial Number") << QList<quint16>{0xF18C};
    QTest::newRow("a read-DID job of F18C alone") << QString() << QList<quint16>{0xF18C};
    // F18C comes last, so the bytes it lacks are missing at the end of the answer and the two DIDs
    // before it can still be split off.
    QTest::newRow("a read-DID job of F186 0100 F18C") << QString() << QList<quint16>{0xF186, 0x0100, 0xF18C};
}

// The description gives the serial number more bytes than the ECU answers:
// its row shows the bytes the ECU sent, marked with what the description
// would make of them, and the DIDs before it keep their values.
void DidListsEngineTest::serialNumberDescribedLongerKeepsItsBytes()
{
    QFETCH(QString, catalogue);
    QFETCH(QList<quint16>, dids);

    // Created before the load because loading itself raises a box. Its title is checked and then
    // cleared, so that the check after the run sees only boxes from the run.
    ModalBoxCatcher boxes;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("serial.cdd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(LongSerialNumberDescription);
    file.close();
    m_window->settingDialog()->loadCddFromPath(path);
    QVERIFY2(CddData::instance()->isLoaded(), qPrintable(CddData::instance()->errorString()));
    // The description names no CAN ids: the ones set are kept, and said so.
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Load CDD")});
    boxes.titles.clear();

    UdsReadDataByIdentifier *read = nullptr;
    if (!catalogue.isEmpty()) {
        read = qobject_cast<UdsReadDataByIdentifier *>(addFromCatalogue(catalogue));
    } else {
        read = qobject_cast<UdsReadDataByIdentifier *>(add(QStringLiteral("$22 - Read Data By Identifier")));
        QVERIFY(read);
        QList<DidEntry> entries;
        for (quint16 did : dids)
            entries.append({did, QString()});
        read->setDataIdentifiers(entries);
    }
    QVERIFY(read);
    press(read);
    launchAndWait(QStringLiteral("pbLaunchService0x22"), RunTimeout);
    QCOMPARE(boxes.titles, QStringList());
    // An answer shorter than described still counts as a success: it carries 10 data bytes where
    // the four 32-bit parts of the description make 16.
    QCOMPARE(int(read->state()), int(ServiceObject::Successed));

    const QByteArray serial = EcuTable::did(0xF18C)->initial;
    QCOMPARE(serial.size(), 10);
    QStandardItemModel *model = table("tblViewDataIdentifierList0x22");
    QCOMPARE(model->rowCount(), dids.size());
    for (int row = 0; row < dids.size(); ++row) {
        const QModelIndex value = model->index(row, 2);
        if (dids.at(row) != 0xF18C) {
            // Their values depend on what earlier tests left in the ECU.
            QVERIFY(!value.data().toString().isEmpty());
            QCOMPARE(value.data(Qt::ToolTipRole).toString(), QString());
            continue;
        }
        QCOMPARE(value.data().toString(), spacedHex(serial));
        QCOMPARE(value.data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Split uncertain: the description gives this DID 16 byte(s), the answer ends after "
                                "10; by the description it also reads as data the answer cuts short"));
    }
}

// In the extended session a list of two records for the configuration DID,
// loaded from a CSV file as the read-DID export writes it, is written in
// order; the read that follows finds the last one.
void DidListsEngineTest::writeListFromCsvIsWrittenAndReadsBack()
{
    // The three services are added in the order they have to run: the session change before the
    // writes, and the read after them.
    auto *session = qobject_cast<UdsDiagSessionCtrl *>(add(QStringLiteral("$10 - Diagnostic Session Control")));
    auto *block = qobject_cast<UdsWriteDIDsFunctionBlock *>(
        add(QStringLiteral("@FB - Write Data By Identifier Function Block")));
    auto *read = qobject_cast<UdsReadDataByIdentifier *>(add(QStringLiteral("$22 - Read Data By Identifier")));
    QVERIFY(session && block && read);
    session->setSessionType(EcuTable::ExtendedSession);
    read->setDataIdentifiers({DidEntry{0x0100, QString()}});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("writes.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Both records name DID 0100, so the import has to keep duplicates and their order: the list
    // gets two entries, and row 1 holds the later data.
    file.write("\"DID\",\"Data\"\r\n\"0x0100\",\"A1 B2 C3 D4\"\r\n\"0x0100\",\"11 22 33 44\"\r\n");
    file.close();
    // The import is given only a path, so the block is pressed first to be the service that
    // receives the list.
    press(block);
    ModalBoxCatcher boxes;
    m_window->importWriteDataIdentifiers(path);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(block->dataIdentifiers().size(), 2);
    QCOMPARE(table("tblViewDataIdentifierList0xFB")->index(1, 2).data().toString(),
             QStringLiteral("11 22 33 44"));

    press(nullptr);
    launchAndWait(QStringLiteral("pbLaunchGroupServices"), RunTimeout);
    // Each trace row becomes one line of direction, state and data: "TX Success 2E 01 00 A1 B2 C3
    // D4" is a sent write (2E) of DID 0100 with four data bytes. contains() shows that both writes
    // went out but not in which order; that follows from the read below, which would give A1B2C3D4
    // had they been swapped.
    QStringList trace;
    UdsTraceModel *model = m_window->traceModel();
    for (int row = 0; row < model->rowCount(); ++row)
        trace << model->index(row, UdsTraceModel::DirColumn).data().toString() + QLatin1Char(' ')
                     + model->index(row, UdsTraceModel::StateColumn).data().toString() + QLatin1Char(' ')
                     + model->index(row, UdsTraceModel::DataColumn).data().toString();
    QVERIFY2(trace.contains(QStringLiteral("TX Success 2E 01 00 A1 B2 C3 D4")), qPrintable(trace.join('\n')));
    QVERIFY2(trace.contains(QStringLiteral("TX Success 2E 01 00 11 22 33 44")), qPrintable(trace.join('\n')));
    // The entry keeps the value as plain hex digits, while the cell checked below shows the same
    // bytes separated by spaces.
    QCOMPARE(read->dataIdentifiers().first().value, QStringLiteral("11223344"));
    press(read);
    QCOMPARE(table("tblViewDataIdentifierList0x22")->index(0, 2).data().toString(),
             QStringLiteral("11 22 33 44"));
}

CORVANE_TEST_CLASS(DidListsEngineTest);

#include "tst_didlists_engine.moc"
