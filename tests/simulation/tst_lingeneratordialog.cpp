/*
 * Tests the dialog that edits a LIN node's slave responses, working through its models, its
 * actions and real mouse clicks. An edit enters through a signal cell, a byte cell or an action,
 * lands in the node block's own frame records, and leaves as commands that the log collects. The
 * tests compare those three places: records, table cells and logged commands. Creating a dialog on
 * a node already sends commands, so a test of later traffic first empties the log with take(). The
 * dialog works on the block it was given, so it has to be destroyed before that block.
 */
#include "blocktestrig.h"
#include "generatortestrig.h"
#include "lingeneratortestrig.h"

#include <simulation/lin_xigbconfigmsgmodel.h>
#include <simulation/lin_xigbconfigsignalmodel.h>
#include <simulation/lin_xigblockconfig.h>
#include <simulation/xlinblocks.h>

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace BlockTest;
using namespace LinGeneratorTest;
using GeneratorTest::cell;
using MsgModel = Lin_XIGBConfigMsgModel;
using SigModel = Lin_XIGBConfigSignalModel;

namespace {

// Returns the row of the signal with exactly this name in the message now shown, or -1 when it has
// none. Rows depend on the active message, so look the row up again after selecting another one.
int signalRow(const SigModel &model, const QString &name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (cell(model, row, SigModel::NameColumn) == name)
            return row;
    }
    return -1;
}

// Finds a table by its object name from the form; the result is null when no table in the dialog
// has that name.
QTableView *table(QDialog &dialog, const char *name)
{
    return dialog.findChild<QTableView *>(QLatin1String(name));
}

// Clicks the centre of a cell as a user would. The click goes to the viewport because visualRect()
// gives viewport coordinates.
void clickCell(QTableView *view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    // Must come before visualRect(): a cell scrolled out of sight has its rectangle outside the
    // viewport, and the click would miss it.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

} // namespace

// The LIN generator dialog on a LIN node: signal edits become payload bytes
// and slave send table entries, byte edits new signal values.
class LinGeneratorDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and each data row, so no edit
    // carries over through these objects.
    void init();
    void cleanup();
    void opensOnTheLinTabWithItsActions();
    void onlyClicksMoveTheActiveMessage();
    void signalEditsRewriteTheirBitsAndSend_data();
    void signalEditsRewriteTheirBitsAndSend();
    void byteEditDecodesEverySignalOfTheFrame();
    void reopenedNodeShowsTheSignalsOfItsSavedBytes_data();
    void reopenedNodeShowsTheSignalsOfItsSavedBytes();
    void enableAllAndDestructionSendTheirCommands();
    void otherBlocksGetEmptyTablesAndNoCommand();
    void screenshotOfTheDemoNode();

private:
    // Declared in order of dependence: the node uses the network and the view, and the log watches
    // the rig's project. Members are destroyed in reverse, which keeps that order right without
    // cleanup() too.
    std::unique_ptr<GeneratorLdf> m_ldf;
    std::unique_ptr<ViewRig> m_rig;
    std::unique_ptr<CommandLog> m_log;
    std::unique_ptr<XLinNodeBlock> m_node;
};

// Builds the objects from the bottom up. When a check fails here, Qt Test skips the test function,
// so the tests can rely on a loaded network and three messages.
void LinGeneratorDialogTest::init()
{
    m_ldf = std::make_unique<GeneratorLdf>();
    QVERIFY2(m_ldf->network(), "lingenerator.ldf did not load");
    m_rig = std::make_unique<ViewRig>(BusLin1);
    m_log = std::make_unique<CommandLog>(&m_rig->project);
    m_node = std::make_unique<XLinNodeBlock>(m_rig->view.get(), QStringLiteral("Climate"), m_ldf->network());
    // The tests address these messages by row: 0 is Climate_Status, 1 holds Mode and Level, 2
    // holds Humidity.
    QCOMPARE(m_node->linMessages().size(), 3);
}

// Releases in the reverse order of init(), so the node goes while its view and network still
// exist.
void LinGeneratorDialogTest::cleanup()
{
    m_node.reset();
    m_log.reset();
    m_rig.reset();
    m_ldf.reset();
}

void LinGeneratorDialogTest::opensOnTheLinTabWithItsActions()
{
    Lin_XIGBlockConfig dialog(&m_rig->project, m_node.get());
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Lin"));
    QStringList actions;
    for (QAction *action : dialog.findChild<QToolBar *>(QStringLiteral("m_toolBar"))->actions())
        actions << (action->isSeparator() ? QStringLiteral("|") : action->text());
    QCOMPARE(actions, QStringList({"Layout", "|", "DisableAll", "EnableAll"}));
    // The dialog is never shown here, so isVisible() would be false for any child. isVisibleTo()
    // tells whether the widget would appear along with the dialog.
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("m_btnGpWidget"))->isVisibleTo(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    dialog.setTitle(QStringLiteral("Climate"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Climate"));

    // The first message is active; its three signals are shown; both
    // tables were laid out to their contents.
    QCOMPARE(dialog.messageModel()->activeRow(), 0);
    QCOMPARE(dialog.signalModel()->rowCount(), 3);
    QTableView *messages = table(dialog, "m_tblMessage");
    QVERIFY(messages->horizontalHeader()->stretchLastSection());
    // The Enable column is set 200 wide, then sized to its contents.
    QVERIFY(messages->columnWidth(MsgModel::EnableColumn) < 200);
    QTableView *signalTable = table(dialog, "m_tblSignal");
    QVERIFY(signalTable->columnWidth(SigModel::NameColumn)
            != signalTable->horizontalHeader()->defaultSectionSize());
}

void LinGeneratorDialogTest::onlyClicksMoveTheActiveMessage()
{
    Lin_XIGBlockConfig dialog(&m_rig->project, m_node.get());
    dialog.resize(900, 500);
    dialog.show();
    // The clicks below need a window on screen with its cells laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableView *messages = table(dialog, "m_tblMessage");
    // Selecting alone does not move it.
    messages->selectionModel()->select(messages->model()->index(2, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(dialog.messageModel()->activeRow(), 0);
    clickCell(messages, 1, MsgModel::IdColumn);
    QCOMPARE(dialog.messageModel()->activeRow(), 1);
    QCOMPARE(cell(*dialog.signalModel(), 0, SigModel::NameColumn), QStringLiteral("Level"));
    // An empty row is no message.
    clickCell(messages, 5, MsgModel::IdColumn);
    QCOMPARE(dialog.messageModel()->activeRow(), 1);
    // A double-click adds nothing.
    const QModelIndex empty = messages->model()->index(3, MsgModel::IdColumn);
    // Row 3 is the first empty row after the three messages, where a double-click might be
    // expected to add one.
    QTest::mouseDClick(messages->viewport(), Qt::LeftButton, Qt::NoModifier, messages->visualRect(empty).center());
    QCOMPARE(m_node->linMessages().size(), 3);
}

void LinGeneratorDialogTest::signalEditsRewriteTheirBitsAndSend_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("payload");

    // Climate_Status starts as 00 01 (Fan Low).
    QTest::newRow("raw 0x15 at bit 3") << 0 << "Temp" << 1 << QVariant(0x15) << hex("a8 01");
    // Temp is raw * 0.5 - 5, so -4.5 is raw 1, and 1 shifted left by 3 gives 0x08.
    QTest::newRow("physical") << 0 << "Temp" << 2 << QVariant(-4.5) << hex("08 01");
    // High stands for raw 2 in the second byte; Temp stays 0 in the first.
    QTest::newRow("symbolic") << 0 << "Fan" << 3 << QVariant("High") << hex("00 02");
    // Mode starts at bit 6: 15 shifted left by 6 is 0x3c0, stored low byte first as c0 03.
    QTest::newRow("raw across two bytes") << 1 << "Mode" << 1 << QVariant(15) << hex("c0 03");
    // Past the two-byte payload: no bit changes, the entry is sent anyway.
    QTest::newRow("signal past the payload") << 1 << "Level" << 1 << QVariant(255) << hex("00 00");
}

void LinGeneratorDialogTest::signalEditsRewriteTheirBitsAndSend()
{
    QFETCH(int, message);
    QFETCH(QString, name);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, payload);
    Lin_XIGBlockConfig dialog(&m_rig->project, m_node.get());
    dialog.messageModel()->selectRow(message);
    // Drops the commands sent when the dialog was created, so the comparison at the end sees the
    // edit alone.
    m_log->take();
    const int row = signalRow(*dialog.signalModel(), name);
    QVERIFY(row >= 0);
    QVERIFY(dialog.signalModel()->setData(dialog.signalModel()->index(row, column), value));
    // Read from the block and not from the model: the edit has to reach the node's own record.
    const XFrameData &frame = m_node->linMessages().at(message);
    QCOMPARE(frame.data(), payload);
    QCOMPARE(cell(*dialog.messageModel(), message, MsgModel::FirstByteColumn),
             QString::fromLatin1(payload.left(1).toHex().toUpper()));
    // Exactly one set command is expected; a value edit does not send the enable state again.
    QCOMPARE(hexTexts(m_log->take()), hexTexts({setEntry(BusLin1, quint8(frame.id()), payload)}));
}

void LinGeneratorDialogTest::byteEditDecodesEverySignalOfTheFrame()
{
    Lin_XIGBlockConfig dialog(&m_rig->project, m_node.get());
    MsgModel *messages = dialog.messageModel();
    SigModel *signalModel = dialog.signalModel();
    // Counts the row refreshes of both edits below: two edits times three signals gives the 6
    // checked later.
    QSignalSpy refreshed(signalModel, &QAbstractItemModel::dataChanged);
    m_log->take();
    // Temp 0x15 (bits 3-7), Fan 2 and Spare 0xF.
    QVERIFY(messages->setData(messages->index(0, MsgModel::FirstByteColumn), "A8"));
    // Lower-case hex is accepted as well. In 0xf2 the high four bits are Spare 15, and Fan reads 2
    // from the low ones.
    QVERIFY(messages->setData(messages->index(0, MsgModel::FirstByteColumn + 1), "f2"));
    // One entry per edit: the decoded signals are not encoded back.
    QCOMPARE(hexTexts(m_log->take()),
             hexTexts({setEntry(BusLin1, StatusId, hex("a8 01")), setEntry(BusLin1, StatusId, hex("a8 f2"))}));
    // 0xa8 shifted right by 3 is 21, and 21 * 0.5 - 5 gives the physical 5.5.
    QCOMPARE(cell(*signalModel, signalRow(*signalModel, "Temp"), SigModel::RawColumn), QStringLiteral("21"));
    QCOMPARE(cell(*signalModel, signalRow(*signalModel, "Temp"), SigModel::PhyColumn), QStringLiteral("5.5"));
    QCOMPARE(cell(*signalModel, signalRow(*signalModel, "Fan"), SigModel::SymbolicColumn), QStringLiteral("High"));
    QCOMPARE(cell(*signalModel, signalRow(*signalModel, "Spare"), SigModel::RawColumn), QStringLiteral("15"));
    // Each edit refreshed every signal row.
    QCOMPARE(refreshed.size(), 6);

    // An edit of an inactive message decodes its signals too.
    QVERIFY(messages->setData(messages->index(2, MsgModel::FirstByteColumn + 1), "64"));
    const XFrameData &air = m_node->linMessages().at(2);
    QCOMPARE(air.signalValues().at(0).signal.signalName(), QStringLiteral("Humidity"));
    // 0x64 is 100, and Humidity scales by 0.5, so the physical value is 50. Row 0 is still the
    // active one, so the signal table does not show this change.
    QCOMPARE(air.signalValues().at(0).rawValue, 100.0);
    QCOMPARE(air.signalValues().at(0).phyValue, 50.0);
}

void LinGeneratorDialogTest::reopenedNodeShowsTheSignalsOfItsSavedBytes_data()
{
    // A row names one edit in one column, then the texts expected in the raw, physical and
    // symbolic cells after reopening. A dash is shown when the value has no symbolic name.
    QTest::addColumn<int>("message");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("physical");
    QTest::addColumn<QString>("symbolic");

    // The LDF starts Temp at 0, Fan at 1 (Low) and Humidity at 40.
    QTest::newRow("raw value") << 0 << "Temp" << int(SigModel::RawColumn) << QVariant(18) << "18" << "4" << "-";
    QTest::newRow("symbolic value") << 0 << "Fan" << int(SigModel::SymbolicColumn) << QVariant("High") << "2"
                                    << "2" << "High";
    QTest::newRow("physical value of another message")
        << 2 << "Humidity" << int(SigModel::PhyColumn) << QVariant(50.0) << "100" << "50" << "-";
}

// Saved and opened again, a node's messages carry the bytes it sent, and
// its signal table reads its values from those bytes.
void LinGeneratorDialogTest::reopenedNodeShowsTheSignalsOfItsSavedBytes()
{
    QFETCH(int, message);
    QFETCH(QString, name);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, raw);
    QFETCH(QString, physical);
    QFETCH(QString, symbolic);
    QByteArray sent;
    {
        // The inner scope destroys this dialog before the node it points to is replaced.
        Lin_XIGBlockConfig dialog(&m_rig->project, m_node.get());
        dialog.messageModel()->selectRow(message);
        const int row = signalRow(*dialog.signalModel(), name);
        QVERIFY(row >= 0);
        QVERIFY(dialog.signalModel()->setData(dialog.signalModel()->index(row, column), value));
        // Kept as a copy, because the record it comes from goes away with the old node.
        sent = m_node->linMessages().at(message).data();
    }
    m_node->saveConfig();
    // The new block is built before the assignment destroys the old one, so the configuration must
    // already be saved at this point.
    m_node = std::make_unique<XLinNodeBlock>(m_rig->view.get(), QStringLiteral("Climate"), m_ldf->network());

    // Checks the bytes before a dialog exists, so they come from the saved configuration and not
    // from a dialog's encoding.
    QCOMPARE(m_node->linMessages().at(message).data(), sent);
    Lin_XIGBlockConfig dialog(&m_rig->project, m_node.get());
    dialog.messageModel()->selectRow(message);
    const SigModel &signalModel = *dialog.signalModel();
    const int row = signalRow(signalModel, name);
    QVERIFY(row >= 0);
    QCOMPARE(cell(signalModel, row, SigModel::RawColumn), raw);
    QCOMPARE(cell(signalModel, row, SigModel::PhyColumn), physical);
    QCOMPARE(cell(signalModel, row, SigModel::SymbolicColumn), symbolic);
}

void LinGeneratorDialogTest::enableAllAndDestructionSendTheirCommands()
{
    auto dialog = std::make_unique<Lin_XIGBlockConfig>(&m_rig->project, m_node.get());
    // Per message, in table order, the response bytes go out first and the enable command after
    // them.
    QCOMPARE(hexTexts(m_log->take()),
             hexTexts({setEntry(BusLin1, StatusId, hex("00 01")), enableEntry(BusLin1, StatusId, true),
                       setEntry(BusLin1, ModeId, hex("00 00")), enableEntry(BusLin1, ModeId, true),
                       setEntry(BusLin1, AirId, hex("00 28")), enableEntry(BusLin1, AirId, true)}));
    // Triggers an action by its object name and returns what it sent; taking the log also empties
    // it for the next step.
    auto trigger = [&](const char *name) {
        dialog->findChild<QAction *>(QLatin1String(name))->trigger();
        return hexTexts(m_log->take());
    };
    // The third byte is the frame identifier, 0x21 to 0x23 for the three messages, and the last
    // byte is the enable flag.
    QCOMPARE(trigger("actionDisableAll"), QStringList({"b4 12 21 00", "b4 12 22 00", "b4 12 23 00"}));
    for (const XFrameData &message : m_node->linMessages())
        QVERIFY(!message.isEnabled());
    QCOMPARE(trigger("actionEnableAll"), QStringList({"b4 12 21 01", "b4 12 22 01", "b4 12 23 01"}));
    QVERIFY(trigger("actionLayout").isEmpty());

    MsgModel *messages = dialog->messageModel();
    // The Enable column is a check box, so the edit goes through the check state role with a
    // Qt::CheckState value.
    QVERIFY(messages->setData(messages->index(1, MsgModel::EnableColumn), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(hexTexts(m_log->take()), QStringList({"b4 12 22 00"}));
    dialog.reset();
    // Destroying the dialog clears one entry per message, including 0x22, which was switched off
    // just before.
    QCOMPARE(hexTexts(m_log->take()), QStringList({"b4 11 21", "b4 11 22", "b4 11 23"}));
    // The records stay with the block.
    QVERIFY(!m_node->linMessages().at(1).isEnabled());
}

void LinGeneratorDialogTest::otherBlocksGetEmptyTablesAndNoCommand()
{
    // A schedule table block is no LIN node, so the dialog finds no messages in it and must cope
    // with empty tables.
    XScheduleTableBlock schedule(m_rig->view.get(), QStringLiteral("Schedule"));
    m_log->take();
    {
        Lin_XIGBlockConfig dialog(&m_rig->project, &schedule);
        QCOMPARE(dialog.messageModel()->messageCount(), 0);
        // The tables keep their blank rows without messages, so rowCount() does not tell how many
        // messages there are; messageCount() does.
        QCOMPARE(dialog.messageModel()->rowCount(), 256);
        QCOMPARE(dialog.signalModel()->rowCount(), 8);
        dialog.findChild<QAction *>(QStringLiteral("actionEnableAll"))->trigger();
        dialog.messageModel()->selectRow(0);
        // Selecting a blank row leaves no message active, which the model reports as -1.
        QCOMPARE(dialog.messageModel()->activeRow(), -1);
    }
    {
        // A null block is accepted and treated like a block without messages.
        Lin_XIGBlockConfig dialog(&m_rig->project, nullptr);
        QCOMPARE(dialog.messageModel()->messageCount(), 0);
    }
    // Checked after both scopes have closed, so it covers the commands of creation, Enable All and
    // destruction together.
    QVERIFY(m_log->take().isEmpty());
}

void LinGeneratorDialogTest::screenshotOfTheDemoNode()
{
    // The picture is made on request: without the variable the test is skipped, so ordinary runs
    // write no file.
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("CORVANE_SCREENSHOTS names no folder for the pictures");
    const QString demo = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo/body_lin1.ldf")));
    // Uses its own network, rig and node on LIN 2, apart from the Climate node that init() has set
    // up on LIN 1.
    GeneratorLdf ldf(BusLin2, demo);
    QVERIFY(ldf.network());
    ViewRig rig(BusLin2);
    XLinNodeBlock door(rig.view.get(), QStringLiteral("DoorModule"), ldf.network());
    Lin_XIGBlockConfig dialog(&rig.project, &door);
    dialog.setTitle(QStringLiteral("DoorModule"));
    dialog.resize(900, 420);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab().save(folder + QStringLiteral("/lin_generator.png"));
}

CORVANE_TEST_CLASS(LinGeneratorDialogTest);

#include "tst_lingeneratordialog.moc"
