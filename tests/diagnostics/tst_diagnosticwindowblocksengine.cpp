/*
 * Drives a diagnostic window through its own widgets and checks the outcome on an ECU that the
 * test rig runs. Before each test the window is opened and the ECU is reset. A test then adds
 * services from the standard menu, selects a tree row so that its page can be filled in, and
 * launches the services one by one or as a group. Results are judged from the window's trace, from
 * the state of the service objects and from bytes read back over the same UDS client that the
 * window uses.
 */
#include "diagnosticwindowenginerig.h"
#include "modalboxcatcher.h"
#include "intelhexpeers.h"
#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsdownloadfuncblock.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udstracemodel.h>
#include <ecu/ecutable.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds, the upper bound for each launch and each polled check; a check that succeeds
// earlier ends its wait at once.
const int RunTimeout = 60000;

} // namespace

// The block pages composed as a user does, launched through ISO 15765-2
// against the ECU of our bus engine.
class DiagnosticWindowBlocksEngineTest : public DiagnosticWindowEngineRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void keyLibraryUnlocksProtectedDid();
    void downloadsIntelHexImage();

private:
    void typeOnPage(const char *field, const QString &text);
    ServiceObject *addStandard(const QString &text);
    void press(ServiceObject *service);
    void launch(ServiceObject *service);
    // The data column of the trace's rows, "TX 27 01" style.
    QStringList trace() const;
    // The run's records reach the trace through queued signals: wait on it.
    QString lastRow() const;
    QByteArray exchange(const QByteArray &request);
    // Finds a child by object name and type together and gives null if either differs, so the
    // names used here have to match those of the window's widgets.
    template<typename T>
    T *widget(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
};

void DiagnosticWindowBlocksEngineTest::initTestCase()
{
    startEngine();
}

void DiagnosticWindowBlocksEngineTest::cleanupTestCase()
{
    stopEngine();
}

void DiagnosticWindowBlocksEngineTest::init()
{
    openEcuWindow();
    // A failed check inside a helper leaves only that helper, so the failure has to be asked for
    // here before the window is used.
    if (QTest::currentTestFailed())
        return;
    // The device takes the parameters as when it reports its configuration;
    // then the ECU starts from its power-on state.
    emit m_project->devConfigIsotpUpdated();
    // A positive UDS response carries the request's service number plus 0x40: reset request 11 01
    // is answered by 51 01.
    QCOMPARE(exchange(UdsTestSupport::hex("1101")), UdsTestSupport::hex("5101"));
    ServiceTreeItem *group = m_window->serviceModel()->groupItems().first();
    press(group->child(0)->service());
}

void DiagnosticWindowBlocksEngineTest::typeOnPage(const char *field, const QString &text)
{
    auto *edit = widget<QLineEdit>(field);
    QVERIFY2(edit, field);
    // As the user types a path and confirms it with Enter.
    edit->setText(text);
    // setText alone emits neither returnPressed nor editingFinished; the key press is what makes
    // the line edit emit them.
    QTest::keyClick(edit, Qt::Key_Return);
}

// Adds the menu entry whose label equals the text exactly and returns the new service. It returns
// null unless exactly one entry matches, which is why the tests verify the pointers before using
// them.
ServiceObject *DiagnosticWindowBlocksEngineTest::addStandard(const QString &text)
{
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("udsStdMenuListWidget"));
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    if (items.size() != 1)
        return nullptr;
    emit list->doubleClicked(list->model()->index(list->row(items.first()), 0));
    ServiceTreeItem *group = m_window->currentGroupItem();
    // The added service is the second child from the end, since the last row is not the new one:
    // with four children, index 2 is taken.
    return group->child(group->childCount() - 2)->service();
}

// Makes a service the current one by emitting the tree's pressed signal for its row. A group's own
// service is found as well as a child's, which lets a whole group be selected.
void DiagnosticWindowBlocksEngineTest::press(ServiceObject *service)
{
    ServiceModel *model = m_window->serviceModel();
    for (ServiceTreeItem *group : model->groupItems()) {
        if (group->service() == service) {
            emit widget<QTreeView>("udsServiceManageTreeView")->pressed(model->indexOfItem(group));
            return;
        }
        for (int row = 0; row < group->childCount(); ++row) {
            if (group->child(row)->service() == service) {
                emit widget<QTreeView>("udsServiceManageTreeView")->pressed(model->indexOfItem(group->child(row)));
                return;
            }
        }
    }
    QFAIL("service not in the tree");
}

void DiagnosticWindowBlocksEngineTest::launch(ServiceObject *service)
{
    press(service);
    // Only the digits are upper-cased and padded to two, so the 0x prefix stays lower case:
    // service 0x10 gives pbLaunchService0x10.
    const QString name = QStringLiteral("pbLaunchService0x")
                         + QString::number(service->serviceId(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    launchAndWait(name, RunTimeout);
}

QString DiagnosticWindowBlocksEngineTest::lastRow() const
{
    const QStringList rows = trace();
    return rows.isEmpty() ? QString() : rows.last();
}

// Rebuilds the list from the model on each call, so polling through lastRow sees rows that arrive
// during the wait.
QStringList DiagnosticWindowBlocksEngineTest::trace() const
{
    UdsTraceModel *model = m_window->traceModel();
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row) {
        out.append(model->index(row, UdsTraceModel::DirColumn).data().toString() + QLatin1Char(' ')
                   + model->index(row, UdsTraceModel::DataColumn).data().toString());
    }
    return out;
}

// Sends a raw request outside the pages, to the ECU's physical address. The response starts out
// empty, so an exchange that stores nothing shows up as a mismatch in the caller's comparison.
QByteArray DiagnosticWindowBlocksEngineTest::exchange(const QByteArray &request)
{
    UdsTestSupport::RawJob job(m_window->udsClient(), request);
    job.setRequestId(EcuTable::PhysicalRequestId);
    QByteArray response;
    job.sendCmd(response);
    return response;
}

// The protected DID answers only after the 0xFC page's block has run with
// the key library the user gave on the page.
void DiagnosticWindowBlocksEngineTest::keyLibraryUnlocksProtectedDid()
{
    ServiceObject *session = addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    ServiceObject *read = addStandard(QStringLiteral("@FF - Customized Service"));
    auto *unlock = qobject_cast<UdsSecurityAccessFuncBlock *>(
        addStandard(QStringLiteral("@FC - Security Access Function Block")));
    QVERIFY(session && read && unlock);

    press(session);
    widget<QComboBox>("cmbDiagSession0x10")->setCurrentIndex(2);
    press(read);
    widget<QPlainTextEdit>("pteRawData0xFF")->setPlainText(QStringLiteral("22 01 02"));
    press(unlock);
    widget<QComboBox>("cmbLoadKeyBy0xFC")->setCurrentIndex(1);
    typeOnPage("leScriptFileName0xFC", QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));
    // Checked before anything is launched, so a library that does not load fails here and not
    // later as a refused key.
    QCOMPARE(widget<QLabel>("labelParseState")->text(), QStringLiteral("Load Success"));

    launch(session);
    launch(read);
    // The refusal proves that the DID is locked beforehand; without it the last read would say
    // nothing about the unlock. 7F marks a negative response, 22 is the refused service and 33
    // means security access denied.
    QTRY_COMPARE_WITH_TIMEOUT(lastRow(), QStringLiteral("RX 7F 22 33"), RunTimeout);
    launch(unlock);
    // 67 is 27 plus 0x40, and 02 is the send-key step that follows seed request 01.
    QTRY_COMPARE_WITH_TIMEOUT(lastRow(), QStringLiteral("RX 67 02"), RunTimeout);
    QCOMPARE(unlock->state(), ServiceObject::Successed);
    launch(read);
    // The expected row is built from the ECU table's own bytes. toHex gives lower case, hence
    // toUpper: bytes 0a 1b would be awaited as RX 62 01 02 0A 1B.
    const QByteArray secret = EcuTable::did(0x0102)->initial;
    QTRY_COMPARE_WITH_TIMEOUT(lastRow(),
                              QStringLiteral("RX 62 01 02 ") + QString::fromLatin1(secret.toHex(' ').toUpper()),
                              RunTimeout);
}

// An image of two ranges written by srec_cat as Intel HEX, chosen on the
// 0xFD page, lands in the ECU's memory as python3-intelhex reads the file.
void DiagnosticWindowBlocksEngineTest::downloadsIntelHexImage()
{
    IntelHexPeers::Tools tools;
    const QString missing = IntelHexPeers::find(tools);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("page.app.hex"));
    IntelHexPeers::Ranges expected;
    // The end addresses are exclusive, so the ranges hold 0xB21 (2849) and 0x133 (307) bytes.
    // Neither is a multiple of its pattern, 17 and 3 bytes long, and the gap between them keeps
    // the ranges apart.
    IntelHexPeers::writeAndRead(tools,
                                {"-generate", "0x2000", "0x2B21", "-repeat-string", "Block page image ",
                                 "-generate", "0x6000", "0x6133", "-repeat-data", "0x3C", "0xC3", "0x01"},
                                image, expected);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(expected.size(), 2);

    // Both services come from the same menu entry and are edited through the same combo box, so
    // each must be pressed before its session is chosen. They are added in the order session,
    // session, unlock, download.
    ServiceObject *extended = addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    ServiceObject *programming = addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    auto *unlock = qobject_cast<UdsSecurityAccessFuncBlock *>(
        addStandard(QStringLiteral("@FC - Security Access Function Block")));
    auto *download = qobject_cast<UdsDownloadFuncBlock *>(addStandard(QStringLiteral("@FD - Download Function Block")));
    QVERIFY(extended && programming && unlock && download);
    press(extended);
    widget<QComboBox>("cmbDiagSession0x10")->setCurrentIndex(2);
    press(programming);
    widget<QComboBox>("cmbDiagSession0x10")->setCurrentIndex(1);
    // The programming level; its combos are wired by the page's access-type
    // pair, the key source and library by this page.
    unlock->setAccessType(0x11);
    press(unlock);
    widget<QComboBox>("cmbLoadKeyBy0xFC")->setCurrentIndex(1);
    typeOnPage("leScriptFileName0xFC", QStringLiteral(CORVANE_TEST_KEYLIB_GOOD));
    press(download);
    // In this format identifier each nibble is a byte count: four bytes for the size and four for
    // the address. It is used directly as the row number of the combo box.
    widget<QComboBox>("cmbAddressAndLengthFormatIdentifier0xFD")->setCurrentIndex(0x44);
    // Has to exist before the path is entered, so that a message box raised while the image loads
    // is caught and its text becomes the failure message.
    ModalBoxCatcher boxes;
    typeOnPage("leBinFileFullName0xFD", image);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('\n'))));
    QCOMPARE(download->segments().size(), 2);
    // The page shows the image's first address.
    QCOMPARE(widget<QLineEdit>("leMemoryAddress0xFD")->text(), QStringLiteral("0x00002000"));

    ServiceTreeItem *group = m_window->currentGroupItem();
    press(group->service());
    auto *launchGroup = widget<QPushButton>("pbLaunchGroupServices");
    launchGroup->click();
    // The states are read only once the window is idle, because the click starts the run and does
    // not wait for it to finish.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isIdle(), RunTimeout);
    QCOMPARE(unlock->state(), ServiceObject::Successed);
    QCOMPARE(download->state(), ServiceObject::Successed);

    // Memory is read back through exchange, which shares the window's UDS client, so this comes
    // after the group run has ended.
    IntelHexPeers::compareEcuMemory([this](const QByteArray &request) { return exchange(request); }, expected);
}

CORVANE_TEST_CLASS(DiagnosticWindowBlocksEngineTest);

#include "tst_diagnosticwindowblocksengine.moc"
