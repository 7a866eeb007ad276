// A replay node: its block and box as the node editor builds them, the
// replay dialog's rules, and the node's end while it plays.
#include "../logging/logtestrecords.h"
#include "blocktestrig.h"
#include "busenginetestsupport.h"

#include <device/busengine.h>
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/logparser.h>
#include <simulation/xdialogobjselect.h>
#include <logging/xreplayworker.h>
#include <simulation/replaydialog.h>
#include <simulation/simulationreplayframe.h>
#include <simulation/xreplayblock.h>


#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace BlockTest;

namespace {

// Finds a widget by type and object name anywhere below the dialog. A widget with the right name
// but another type counts as missing, and qFatal ends the whole run there, so callers can use the
// result without a null check.
template<typename W>
W *child(QWidget *dialog, const char *name)
{
    W *widget = dialog->findChild<W *>(QLatin1String(name));
    if (!widget)
        qFatal("the dialog has no %s", name);
    return widget;
}

// One call of the dialog's notice hook, kept as plain values so that a test can check afterwards
// what the user would have been told, and in which order.
struct Notice
{
    bool warning;
    QString title;
    QString text;
};

// A BIN log of count frames 1 ms apart, written by our writer.
QString binLog(const QString &path, int count)
{
    BINLogWriter writer(path, 0, 0);
    // The mask wraps the identifiers: frame 255 has 0x1FF and frame 256 has 0x100 again. However
    // long the log, its identifiers stay within 0x100 to 0x1FF, which editsReachALoadInProgress
    // relies on when it excludes them all. The time is text in seconds, so frame 1500 gets
    // "1.500".
    for (int i = 0; i < count; ++i) {
        const FrameDataPtr record = LogTest::can(quint32(0x100 + (i & 0xFF)), QByteArray(8, char(i)),
                                                 QString::number(i / 1000.0, 'f', 3));
        writer.write(record.data());
    }
    // Closed before the path is returned, because callers hand the path straight to a reader.
    writer.close();
    return path;
}

// A log of count frames 1 ms apart under any name: written by our writer
// for the format, then given the name.
QString namedLog(const QString &dir, const QString &name, bool bin, int count)
{
    // The content always matches the bin flag, whatever name it gets later. So a refusal of the
    // renamed log can only come from its ending, not from a broken file.
    const QString written = QDir(dir).filePath(bin ? QStringLiteral("written.bin")
                                                   : QStringLiteral("written.asc"));
    QFile::remove(written);
    if (bin) {
        binLog(written, count);
    } else {
        CANASCLogWriter writer(written, 0, 0);
        for (int i = 0; i < count; ++i) {
            // Identifiers are not wrapped here as they are in binLog; the callers ask for two or
            // three frames.
            writer.write(LogTest::can(quint32(0x100 + i), QByteArray(8, char(i)),
                                      QString::number(i / 1000.0, 'f', 3))
                             .data());
        }
    }
    const QString path = QDir(dir).filePath(name);
    // QFile::copy does not overwrite, and m_dir outlives the single test, so a log of the same
    // name from an earlier data row has to go first. Without this, next.asc would be left over
    // from the row before.
    QFile::remove(path);
    QFile::copy(written, path);
    return path;
}

// The box relays the mode switch to the worker from 50 ms after it was
// built. A try that finds the worker still offline switches again, ending on
// online; the worker is read only on the next try, so that it has had time
// to take the last switch in.
bool onlineOrSwitchAgain(QWidget *dialog, XReplayBlock *block)
{
    if (block->replayWorker()->isOnline())
        return true;
    // Going through offline matters: setChecked(true) on a radio button that is already checked
    // emits no toggled signal, so the worker would not be told again.
    child<QRadioButton>(dialog, "rbOffline")->setChecked(true);
    child<QRadioButton>(dialog, "rbOnline")->setChecked(true);
    // False even though the switch was just made. The function is meant for the QTRY macros, which
    // call it again after a pause with the event loop running.
    return false;
}

} // namespace

// Drives replay nodes through the real widgets, found by object name, with the message box and
// choosers replaced by static hooks. Each test builds its own ViewRig; what outlives a test is the
// hooks, the loaded database and the files in m_dir, so init and cleanup reset the first two. The
// worker has its own thread, so its effects are awaited with QTRY macros, while signals of the
// dialog and box are checked at once.
class ReplayNodeTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before and cleanup after each test function, and for data-driven tests
    // around each row.
    void init();
    void cleanup();

    void nodeEditorBuildsAReplayBlock();
    void boxButtonsReachTheWorkerInOrder();
    void startWithoutLogTellsTheUser();
    void okHandsEachLogOverOnce();
    void okWithoutLogAsksForOne();
    void logEndingsCountInAnyCase_data();
    void logEndingsCountInAnyCase();
    void addMessage_data();
    void addMessage();
    void deleteAndClearKeepListAndFilterInStep();
    void onlineForcesSpeedOne();
    void flexRayReplaysOfflineOnly();
    void selectNodeAddsItsDbcMessages();
    void editsReachALoadInProgress();
    void destroyingAPlayingNodeStopsItFirst();
    void dialogAsTheUserSeesIt();
    void onlineReplayArrivesInOrderOnTheWiredChannel();

private:
    // Gives null if the view built some other kind of block. The first test checks for that; the
    // others use the result directly.
    XReplayBlock *newReplay(ViewRig &rig)
    {
        return qobject_cast<XReplayBlock *>(rig.view->newItem(ReplayItem, QStringLiteral("Replay1_0001")));
    }
    // The static cast holds only for a block whose frame is a SimulationReplayFrame, which
    // nodeEditorBuildsAReplayBlock confirms with a checked cast.
    static ReplayDialog *dialogOf(XReplayBlock *block)
    {
        return static_cast<SimulationReplayFrame *>(block->frame())->dialog();
    }

    // Shared by all tests of the run, so tests use different file names or remove an old file
    // before writing.
    QTemporaryDir m_dir;
    QList<Notice> m_notices;
    // What the replaced file chooser returns. Empty stands for a cancelled file dialog.
    QString m_chosen;
};

void ReplayNodeTest::init()
{
    m_notices.clear();
    m_chosen.clear();
    // The hook is static and captures this object, so cleanup has to take it out again.
    ReplayDialog::setNotice([this](bool warning, const QString &title, const QString &text) {
        m_notices.append({warning, title, text});
    });
    // m_chosen is read when the chooser is called, not now, so a test sets it just before it
    // clicks the load button.
    ReplayDialog::setFileChooser([this](const QString &, const QString &, const QString &) { return m_chosen; });
}

// Runs after a failed test too, which is why the resets are here and not at the end of the tests:
// a failing QVERIFY returns early and would skip them.
void ReplayNodeTest::cleanup()
{
    ReplayDialog::setNotice(nullptr);
    ReplayDialog::setFileChooser(nullptr);
    // selectNodeAddsItsDbcMessages installs a chooser that refers to its local variables. They are
    // gone once the test returns, so the hook must not stay.
    ReplayDialog::setNodeChooser(nullptr);
    // Only one test loads a database, but it is unloaded after each, so that its messages cannot
    // show up in the next test.
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

void ReplayNodeTest::nodeEditorBuildsAReplayBlock()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    QVERIFY(block);
    QCOMPARE(block->kind(), int(XBlock::ReplayBlock));
    // dialogOf relies on this frame type without checking it again.
    QVERIFY(qobject_cast<SimulationReplayFrame *>(block->frame()));
    QVERIFY(block->replayThread()->isRunning());
    QCOMPARE(block->replayWorker()->interfaceIndex(), int(BusCan1));
    // Only start is offered until a replay runs.
    QVERIFY(block->frame()->button(0)->isEnabled());
    // Button 0 is start; 1 and 2 are pause and stop.
    QVERIFY(!block->frame()->button(1)->isEnabled());
    QVERIFY(!block->frame()->button(2)->isEnabled());
    // Saving writes no message nodes under the node.
    block->saveConfig();
    QVERIFY(block->configNode()->children().isEmpty());
}

// Sends pause and start back to back and checks that the worker, in its own thread, ends up
// playing. Were the two taken in the wrong order, it would end up paused.
void ReplayNodeTest::boxButtonsReachTheWorkerInOrder()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    // Long enough to be still playing when the test looks.
    const QString path = binLog(m_dir.filePath(QStringLiteral("order.bin")), 40000);
    m_chosen = path;
    child<QPushButton>(dialogOf(block), "pbLoadReplayFile")->click();
    child<QDialogButtonBox>(dialogOf(block), "btnBoxReplay")->button(QDialogButtonBox::Ok)->click();
    // The log reaches the worker some time after OK. A start sent before that would meet a worker
    // without a log and only produce a notice.
    QTRY_COMPARE_WITH_TIMEOUT(block->replayWorker()->fileName(), path, WaitMs);

    QSignalSpy states(block, &XReplayBlock::sigSetReplayState);
    // The slots are called directly because pause is still disabled at this point, and click() on
    // a disabled button does nothing.
    block->frame()->on_replayPause_clicked();
    block->frame()->on_replayStart_clicked();
    // Checked without waiting: the block emits its state signal inside the slot call. Only the
    // worker's own state, below, needs time.
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).value<ReplayState>(), ReplayPause);
    QCOMPARE(states.at(1).at(0).value<ReplayState>(), ReplayStart);
    QTRY_COMPARE_WITH_TIMEOUT(block->replayWorker()->state(), ReplayStart, WaitMs);
    // Start offers pause and stop.
    QVERIFY(!block->frame()->button(0)->isEnabled());
    QVERIFY(block->frame()->button(1)->isEnabled());
    QVERIFY(block->frame()->button(2)->isEnabled());
}

void ReplayNodeTest::startWithoutLogTellsTheUser()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    block->frame()->on_replayStart_clicked();
    // The notice comes only after the start request has been answered, so it is awaited rather
    // than expected at once.
    QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 1, WaitMs);
    QCOMPARE(m_notices.first().text, QStringLiteral("Please add a log in the replay node!"));
    QCOMPARE(block->replayWorker()->state(), ReplayStop);
    // The failed start must leave the box as it was, with start on offer, or the user could not
    // try again after adding a log.
    QVERIFY(block->frame()->button(0)->isEnabled());
    QVERIFY(!block->frame()->button(1)->isEnabled());
}

// OK hands over a log only when it differs from the one handed over before; the signal carries the
// path, the dialog's filter and the speed.
void ReplayNodeTest::okHandsEachLogOverOnce()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    auto *box = static_cast<SimulationReplayFrame *>(block->frame());
    ReplayDialog *dialog = dialogOf(block);
    QSignalSpy handed(box, &SimulationReplayFrame::newReplayFile);
    QPushButton *ok = child<QDialogButtonBox>(dialog, "btnBoxReplay")->button(QDialogButtonBox::Ok);

    m_chosen = binLog(m_dir.filePath(QStringLiteral("a.bin")), 2);
    child<QPushButton>(dialog, "pbLoadReplayFile")->click();
    ok->click();
    QCOMPARE(handed.count(), 1);
    QCOMPARE(handed.at(0).at(0).toString(), m_chosen);
    // The same filter object as the dialog's, not a copy. Later edits in the dialog therefore
    // reach whoever holds the pointer, and the dialog must outlive them.
    QCOMPARE(handed.at(0).at(1).value<ReplayFilter *>(), dialog->filter());
    QCOMPARE(handed.at(0).at(2).toInt(), 1);
    // The defaults of an untouched dialog: received frames only, and the list names what to leave
    // out. An empty list thus lets every identifier through.
    QCOMPARE(dialog->filter()->direction(), int(ReplayFilter::Received));
    QVERIFY(dialog->filter()->exclude());

    // The same log again, so the count stays at one.
    ok->click();
    QCOMPARE(handed.count(), 1);

    // Cancelling the file dialog keeps the log chosen before.
    m_chosen.clear();
    child<QPushButton>(dialog, "pbLoadReplayFile")->click();
    QCOMPARE(dialog->logFileName(), m_dir.filePath(QStringLiteral("a.bin")));

    m_chosen = binLog(m_dir.filePath(QStringLiteral("b.bin")), 2);
    child<QPushButton>(dialog, "pbLoadReplayFile")->click();
    // Direction, list mode and speed are changed before OK. The speed travels in the signal, while
    // direction and mode are read from the shared filter.
    child<QRadioButton>(dialog, "rbReplayTxAndRxEnable")->setChecked(true);
    child<QRadioButton>(dialog, "rbIncludeReplay")->setChecked(true);
    child<QSlider>(dialog, "sliderMultiple")->setValue(4);
    ok->click();
    QCOMPARE(handed.count(), 2);
    QCOMPARE(handed.at(1).at(0).toString(), m_chosen);
    QCOMPARE(handed.at(1).at(2).toInt(), 4);
    QCOMPARE(dialog->filter()->direction(), int(ReplayFilter::Both));
    QVERIFY(!dialog->filter()->exclude());
    QCOMPARE(child<QLineEdit>(dialog, "lineEdit")->text(), m_chosen);
    QVERIFY(m_notices.isEmpty());
}

void ReplayNodeTest::okWithoutLogAsksForOne()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    QSignalSpy handed(static_cast<SimulationReplayFrame *>(block->frame()),
                      &SimulationReplayFrame::newReplayFile);
    // Shown first, because the last check wants the dialog still open after the refused OK. A
    // dialog that was never shown would be invisible either way and prove nothing.
    dialogOf(block)->show();
    child<QDialogButtonBox>(dialogOf(block), "btnBoxReplay")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(handed.count(), 0);
    QCOMPARE(m_notices.size(), 1);
    QCOMPARE(m_notices.first().title, QStringLiteral("Information"));
    QCOMPARE(m_notices.first().text, QStringLiteral("Please load a log in Replay Node!"));
    QVERIFY(dialogOf(block)->isVisible());
}

void ReplayNodeTest::logEndingsCountInAnyCase_data()
{
    QTest::addColumn<QString>("name");
    // Tells namedLog which writer makes the content; it does not follow from the name.
    QTest::addColumn<bool>("bin");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("lowerCaseAsc") << "trace.asc" << false << true;
    QTest::newRow("upperCaseAsc") << "TRACE.ASC" << false << true;
    QTest::newRow("mixedCaseBin") << "Trace.Bin" << true << true;
    // The content is a proper ASC log, so only the ending can be the reason for the refusal.
    QTest::newRow("unknownEnding") << "trace.txt" << false << false;
}

// A log plays whatever the case of its ending; a name without a known
// ending is refused when it is handed over, and the node's buttons stay
// usable through start and stop, for the next log.
void ReplayNodeTest::logEndingsCountInAnyCase()
{
    QFETCH(QString, name);
    QFETCH(bool, bin);
    QFETCH(bool, accepted);
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    SimulationFrame *box = block->frame();
    XReplayWorker *worker = block->replayWorker();
    // Set before any log reaches the worker, whose thread calls it.
    std::atomic<int> received{0};
    // The counter is atomic because the worker's thread raises it while the test's thread reads
    // and resets it.
    worker->setRecordSink([&received](int, FrameDataWrapper *) { ++received; });
    auto handOver = [&](const QString &path) {
        m_chosen = path;
        child<QPushButton>(dialogOf(block), "pbLoadReplayFile")->click();
        child<QDialogButtonBox>(dialogOf(block), "btnBoxReplay")->button(QDialogButtonBox::Ok)->click();
    };
    // Start plays the log to its end, where the node offers start again.
    auto playsToTheEnd = [&](int frames) {
        // Reset for each run. The test plays a log of three frames and then one of two; without
        // the reset the second run would count to five.
        received = 0;
        box->on_replayStart_clicked();
        // Start goes grey inside the slot, before the worker answers. That makes the later wait
        // for an enabled start button a real sign that the replay has ended.
        QVERIFY(!box->button(0)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(received.load(), frames, kTryTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(box->button(0)->isEnabled(), kTryTimeoutMs);
        QCOMPARE(worker->state(), ReplayStop);
    };

    const QString path = namedLog(m_dir.path(), name, bin, 3);
    handOver(path);
    if (accepted) {
        QTRY_COMPARE_WITH_TIMEOUT(worker->fileName(), path, kTryTimeoutMs);
        playsToTheEnd(3);
        // A failed check inside the lambda returns from the lambda only, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_notices.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 1, kTryTimeoutMs);
        QVERIFY(m_notices.first().warning);
        QVERIFY2(m_notices.first().text.contains(path), qPrintable(m_notices.first().text));
        // A refused log leaves no name behind in the worker, so the start below asks for a log
        // just as it does in a fresh node.
        QCOMPARE(worker->fileName(), QString());
        box->on_replayStart_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 2, kTryTimeoutMs);
        QCOMPARE(m_notices.last().text, QStringLiteral("Please add a log in the replay node!"));
        QVERIFY(box->button(0)->isEnabled());
    }
    // A stop waits for the worker's answer, reader or not.
    box->on_replayStop_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(box->button(0)->isEnabled(), kTryTimeoutMs);
    QVERIFY(!box->button(2)->isEnabled());

    // The last part is the same for all rows: after an accepted or a refused log, the next one
    // loads and plays in the same node.
    const QString next = namedLog(m_dir.path(), QStringLiteral("next.asc"), false, 2);
    handOver(next);
    QTRY_COMPARE_WITH_TIMEOUT(worker->fileName(), next, kTryTimeoutMs);
    playsToTheEnd(2);
}

// Each row adds its ids one by one, with buses holding the index in the bus box: 0 is CAN 1, 1 is
// CAN 2, 2 is LIN 1 and 4 is FlexRay 1. The rows column gives the table as "id|bus", and
// filterEntries counts the table rows that the filter also knows.
void ReplayNodeTest::addMessage_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<int>>("buses");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("filterEntries");
    QTest::addColumn<QStringList>("warnings");

    // Both spellings parse to 26, so the second one is a duplicate and the warning shows the
    // identifier in the table's own form, 0x1A.
    QTest::newRow("duplicate on one bus")
        << QStringList{"1A", "1a"} << QList<int>{0, 0} << QStringList{"0x1A|CAN 1"} << 1
        << QStringList{"Message 0x1A bus CAN 1 already Exists in the list"};
    QTest::newRow("same identifier on two buses")
        << QStringList{"123", "123"} << QList<int>{0, 1} << QStringList{"0x123|CAN 1", "0x123|CAN 2"}
        << 2 << QStringList();
    // Zero must not be mistaken for a failed parse: the first entry gets its row and the second
    // its duplicate warning.
    QTest::newRow("identifier 0 is valid")
        << QStringList{"0", "0"} << QList<int>{2, 2} << QStringList{"0x0|LIN 1"} << 1
        << QStringList{"Message 0x0 bus LIN 1 already Exists in the list"};
    // One bad digit spoils the whole text: 12G is not cut down to 0x12. There is no row and no
    // warning either.
    QTest::newRow("not hexadecimal is ignored")
        << QStringList{"xyz", "", "12G"} << QList<int>{0, 0, 0} << QStringList() << 0 << QStringList();
    // Equal FlexRay entries are both listed without a warning, and the filter reports neither of
    // them.
    QTest::newRow("FlexRay rows reach no filter set")
        << QStringList{"20", "20"} << QList<int>{4, 4} << QStringList{"0x20|FlexRay 1", "0x20|FlexRay 1"}
        << 0 << QStringList();
}

void ReplayNodeTest::addMessage()
{
    QFETCH(QStringList, ids);
    QFETCH(QList<int>, buses);
    QFETCH(QStringList, rows);
    QFETCH(int, filterEntries);
    QFETCH(QStringList, warnings);

    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    ReplayDialog *dialog = dialogOf(block);
    for (int i = 0; i < ids.size(); ++i) {
        child<QLineEdit>(dialog, "leAddMsgIdReplay")->setText(ids.at(i));
        child<QComboBox>(dialog, "cmbAddMsgBusReplay")->setCurrentIndex(buses.at(i));
        child<QPushButton>(dialog, "pbAddSingleFilterMsg")->click();
    }
    QStringList shown;
    int entries = 0;
    for (int row = 0; row < dialog->filterModel()->rowCount(); ++row) {
        // The text has the 0x prefix, which toUInt with base 16 accepts, so it can be turned back
        // into the number for the filter check.
        const QString id = dialog->filterModel()->item(row, 0)->text();
        const QString bus = dialog->filterModel()->item(row, 1)->text();
        shown << id + '|' + bus;
        QVERIFY(!dialog->filterModel()->item(row, 0)->isEditable());
        if (dialog->filter()->containsId(id.toUInt(nullptr, 16), busIdFromName(bus)))
            ++entries;
    }
    QCOMPARE(shown, rows);
    QCOMPARE(entries, filterEntries);
    QStringList warned;
    for (const Notice &notice : qAsConst(m_notices)) {
        QVERIFY(notice.warning);
        QCOMPARE(notice.title, QStringLiteral("Warning Info:"));
        warned << notice.text;
    }
    QCOMPARE(warned, warnings);
}

// The table and the filter hold the same entries in two places; each removal is checked in both.
void ReplayNodeTest::deleteAndClearKeepListAndFilterInStep()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    ReplayDialog *dialog = dialogOf(block);
    // Rows 0 and 2 share identifier 0x100 on different buses. Deleting row 2 must compare the bus
    // as well, or it would take the CAN 1 entry out of the filter too.
    const QList<QPair<QString, int>> added = {{"100", 0}, {"200", 0}, {"100", 1}};
    for (const auto &entry : added) {
        child<QLineEdit>(dialog, "leAddMsgIdReplay")->setText(entry.first);
        child<QComboBox>(dialog, "cmbAddMsgBusReplay")->setCurrentIndex(entry.second);
        child<QPushButton>(dialog, "pbAddSingleFilterMsg")->click();
    }
    // Without a current row nothing goes.
    child<QPushButton>(dialog, "pbDeleteSingleMsgInFilterList")->click();
    QCOMPARE(dialog->filterModel()->rowCount(), 3);

    // Deleting works on the table's current row, so one is set first.
    child<QTableView>(dialog, "tblViewFilterList")->setCurrentIndex(dialog->filterModel()->index(2, 0));
    child<QPushButton>(dialog, "pbDeleteSingleMsgInFilterList")->click();
    QCOMPARE(dialog->filterModel()->rowCount(), 2);
    QVERIFY(!dialog->filter()->containsId(0x100, BusCan2));
    QVERIFY(dialog->filter()->containsId(0x100, BusCan1));
    QVERIFY(dialog->filter()->containsId(0x200, BusCan1));

    child<QPushButton>(dialog, "pbClearFilterList")->click();
    QCOMPARE(dialog->filterModel()->rowCount(), 0);
    QVERIFY(!dialog->filter()->containsId(0x100, BusCan1));
    QVERIFY(!dialog->filter()->containsId(0x200, BusCan1));
}

// Switching to online sets the slider to 1 and locks it; switching back unlocks it but does not
// bring the earlier speed back.
void ReplayNodeTest::onlineForcesSpeedOne()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    ReplayDialog *dialog = dialogOf(block);
    QSignalSpy online(dialog, &ReplayDialog::sigOnlineModeToggled);
    QSignalSpy speed(dialog, &ReplayDialog::sliderValueChanged);

    // Any value but 1 will do, so that the drop to 1 is a visible change and emits the slider's
    // signal.
    child<QSlider>(dialog, "sliderMultiple")->setValue(7);
    QCOMPARE(child<QLabel>(dialog, "lbMultipleValue")->text(), QStringLiteral("7"));
    child<QRadioButton>(dialog, "rbOnline")->setChecked(true);
    QCOMPARE(online.count(), 1);
    QCOMPARE(online.at(0).at(0).toBool(), true);
    QCOMPARE(child<QSlider>(dialog, "sliderMultiple")->value(), 1);
    QVERIFY(!child<QSlider>(dialog, "sliderMultiple")->isEnabled());
    QCOMPARE(speed.last().at(0).toInt(), 1);
    QCOMPARE(child<QLabel>(dialog, "lbMultipleValue")->text(), QStringLiteral("1"));

    child<QRadioButton>(dialog, "rbOffline")->setChecked(true);
    QCOMPARE(online.last().at(0).toBool(), false);
    QVERIFY(child<QSlider>(dialog, "sliderMultiple")->isEnabled());
    // Still 1, not the 7 set before going online.
    QCOMPARE(child<QSlider>(dialog, "sliderMultiple")->value(), 1);

    // Besides the dialog's own signals, the switch has to arrive in the worker. The helper leaves
    // the dialog online, which the cycles check below needs.
    QTRY_VERIFY_WITH_TIMEOUT(onlineOrSwitchAgain(dialog, block), WaitMs);
    QVERIFY(!child<QSpinBox>(dialog, "spinBoxReplayCycles")->isEnabled());
}

void ReplayNodeTest::flexRayReplaysOfflineOnly()
{
    ViewRig rig(BusFlexRay1);
    XReplayBlock *block = newReplay(rig);
    QVERIFY(!child<QRadioButton>(dialogOf(block), "rbOnline")->isEnabled());
    // This chooser accepts a name, so the list does not stay empty merely because the choice was
    // cancelled.
    ReplayDialog::setNodeChooser([](QDialog *, QString *name) {
        *name = QStringLiteral("Engine");
        return true;
    });
    child<QPushButton>(dialogOf(block), "pbSelectNodeFromDBC")->click();
    QCOMPARE(dialogOf(block)->filterModel()->rowCount(), 0);
}

void ReplayNodeTest::selectNodeAddsItsDbcMessages()
{
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("nodes.dbc")), BusCan1);
    QVERIFY(DataBaseManager::instance()->dbcNetwork(BusCan1));
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    ReplayDialog *dialog = dialogOf(block);
    QString picked = QStringLiteral("Engine");
    bool accepted = false;
    // picked and accepted are captured by reference, so the test changes the answer between clicks
    // without installing a new hook.
    ReplayDialog::setNodeChooser([&](QDialog *picker, QString *name) {
        if (!qobject_cast<XDialogDbcNodeSelect *>(picker))
            return false;
        *name = picked;
        return accepted;
    });
    // Cancelled: nothing.
    child<QPushButton>(dialogOf(block), "pbSelectNodeFromDBC")->click();
    QCOMPARE(dialog->filterModel()->rowCount(), 0);

    accepted = true;
    child<QPushButton>(dialogOf(block), "pbSelectNodeFromDBC")->click();
    // Engine sends 0x100 and 0x101 as their transmitter; 0x102 names the
    // Gateway as transmitter, so its list does not count.
    QStringList ids;
    for (int row = 0; row < dialog->filterModel()->rowCount(); ++row)
        ids << dialog->filterModel()->item(row, 0)->text();
    // Compares the first entry of the list, so 0x100 must be in the top row.
    QVERIFY2(ids.startsWith(QStringLiteral("0x100")), qPrintable(ids.join(',')));
    QVERIFY(ids.contains(QStringLiteral("0x101")));
    QVERIFY(!ids.contains(QStringLiteral("0x102")));
    for (const QString &id : ids)
        QVERIFY(dialog->filter()->containsId(id.toUInt(nullptr, 16), BusCan1));

    // Again: one warning per message already there.
    child<QPushButton>(dialogOf(block), "pbSelectNodeFromDBC")->click();
    // Equal numbers also show that the first round gave no warning, since the notices have been
    // collected since the start of the test.
    QCOMPARE(m_notices.size(), ids.size());
    QCOMPARE(dialog->filterModel()->rowCount(), ids.size());

    // A node name that the database does not have adds nothing.
    picked = QStringLiteral("Nobody");
    child<QPushButton>(dialogOf(block), "pbSelectNodeFromDBC")->click();
    QCOMPARE(dialog->filterModel()->rowCount(), ids.size());
}

void ReplayNodeTest::editsReachALoadInProgress()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    ReplayDialog *dialog = dialogOf(block);
    // A log longer than the reader's list: the reader is still reading it
    // when the filter changes.
    const QString path = binLog(m_dir.filePath(QStringLiteral("long.bin")), 40000);
    m_chosen = path;
    child<QPushButton>(dialog, "pbLoadReplayFile")->click();
    child<QDialogButtonBox>(dialog, "btnBoxReplay")->button(QDialogButtonBox::Ok)->click();
    XReplayWorker *worker = block->replayWorker();
    // Gives -1 while there is no reader yet, a value that no list size can match, so the wait
    // below goes on. The lock is needed because the reader's thread appends to the same list.
    const auto listSize = [worker] {
        if (!worker->parser())
            return -1;
        QMutexLocker locker(worker->parser()->listMutex());
        return worker->frames()->size();
    };
    // The reader holds at its list's capacity.
    QTRY_COMPARE_WITH_TIMEOUT(listSize(), worker->parser() ? worker->parser()->maxFrames() : 30000, WaitMs);
    // Every identifier of CAN 1 from now on is excluded.
    for (int id = 0x100; id <= 0x1FF; ++id) {
        // Covers each identifier binLog can write, 0x100 to 0x1FF. The bus box is left at its
        // first entry, CAN 1, and the filter at its default of leaving out what is listed.
        child<QLineEdit>(dialog, "leAddMsgIdReplay")->setText(QString::number(id, 16));
        child<QPushButton>(dialog, "pbAddSingleFilterMsg")->click();
    }
    // Take frames from the front, as a replay does, until the reader refills:
    // what it reads now is filtered out.
    {
        // The lock lives in its own block so that it is released before the wait below. Held any
        // longer, it would keep the reader from refilling the list.
        QMutexLocker locker(worker->parser()->listMutex());
        worker->frames()->erase(worker->frames()->begin(), worker->frames()->begin() + 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(worker->parser()->atEnd(), WaitMs);
    // With a capacity of 30000, erasing 20000 leaves 10000 frames, and the 10000 still unread are
    // all filtered out. Had the reader missed the edits, the list would have grown to 20000 again.
    QCOMPARE(listSize(), worker->parser()->maxFrames() - 20000);
}

// Removes a node in the middle of a replay. The reader uses the dialog's filter, so both threads
// have to end before the dialog goes.
void ReplayNodeTest::destroyingAPlayingNodeStopsItFirst()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    const QString path = binLog(m_dir.filePath(QStringLiteral("playing.bin")), 40000);
    m_chosen = path;
    child<QPushButton>(dialogOf(block), "pbLoadReplayFile")->click();
    child<QDialogButtonBox>(dialogOf(block), "btnBoxReplay")->button(QDialogButtonBox::Ok)->click();
    // A QPointer turns null when its object is deleted, which is how the checks at the end see
    // that nothing was left behind.
    QPointer<XReplayWorker> worker = block->replayWorker();
    QTRY_VERIFY_WITH_TIMEOUT(worker->parser(), WaitMs);
    QPointer<QThread> readerThread = worker->parserThread();
    QPointer<LogParser> reader = worker->parser();
    block->frame()->on_replayStart_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(worker->state(), ReplayStart, WaitMs);
    // A running clock shows that the replay is under way, not just that the state was set.
    QTRY_VERIFY_WITH_TIMEOUT(worker->clock() > 0, WaitMs);

    // Fetched now, because the block can no longer be asked once it is removed.
    QThread *replayThread = block->replayThread();
    QSignalSpy finished(replayThread, &QThread::finished);
    rig.view->removeBlock(block);
    // Worker, reader and their threads are gone before the dialog (and its
    // filter) was deleted with the box.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!worker);
    QVERIFY(!reader);
    QVERIFY(!readerThread);
}

void ReplayNodeTest::dialogAsTheUserSeesIt()
{
    ViewRig rig;
    XReplayBlock *block = newReplay(rig);
    ReplayDialog *dialog = dialogOf(block);
    // The file need not exist: OK is never pressed, so the log is not handed over and only its
    // name is shown.
    m_chosen = QStringLiteral("/data/logs/drive.asc");
    child<QPushButton>(dialog, "pbLoadReplayFile")->click();
    // This button toggles the filter group: the first click opens it, the one at the end closes
    // it.
    child<QPushButton>(dialog, "pbReplayFilterAdvanced")->click();
    child<QLineEdit>(dialog, "leAddMsgIdReplay")->setText(QStringLiteral("1A"));
    child<QPushButton>(dialog, "pbAddSingleFilterMsg")->click();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Replay Config"));
    QVERIFY(child<QGroupBox>(dialog, "gbMsgFilter")->isVisible());
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // A picture is saved only if the environment names a folder; a normal run writes nothing.
    if (!shot.isEmpty())
        dialog->grab().save(shot + QStringLiteral("/replaydialog.png"));
    child<QPushButton>(dialog, "pbReplayFilterAdvanced")->click();
    QVERIFY(!child<QGroupBox>(dialog, "gbMsgFilter")->isVisible());
}

// The whole way of an online replay: the worker's frames leave through the project's send signal,
// go over the link to a real engine process, and come back on CAN 2. The log is checked for loss,
// order and content.
void ReplayNodeTest::onlineReplayArrivesInOrderOnTheWiredChannel()
{
    using namespace BusEngineTestSupport;
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    TestSettings settings;
    EngineProcess engine;
    QVERIFY(engine.start({QStringLiteral("--no-demo")}));
    // The port is known only once the engine has started, and the settings must name it before the
    // link is created.
    settings.pointAt(engine.port());
    BusEngine link(nullptr, QStringLiteral("127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(link.linkState() == LinkDeviceOpen, WaitMs);

    // Our engine wires CAN 1 to CAN 2: what the replay sends on CAN 1 is
    // received there.
    QList<quint32> received;
    QList<QByteArray> payloads;
    // Connected before the replay starts, so that the first frame is not missed. Frames on other
    // buses and sent frames are skipped; otherwise a frame could be counted twice.
    connect(&link, &HAL::normalFrame, this, [&](const QByteArray &pdu) {
        const XBusFrame frame(pdu, false);
        if (frame.isCan() && frame.busId() == BusCan2 && !frame.isTx()) {
            received.append(frame.id());
            payloads.append(frame.data());
        }
    });

    // Gives identifiers 0x200 to 0x23B, each used once, so a lost or swapped frame shows up at its
    // exact position.
    constexpr int count = 60;
    const QString path = m_dir.filePath(QStringLiteral("online.bin"));
    {
        BINLogWriter writer(path, 0, 0);
        for (int i = 0; i < count; ++i) {
            const FrameDataPtr record = LogTest::can(quint32(0x200 + i), QByteArray(8, char(i)),
                                                     QString::number(i / 1000.0, 'f', 3));
            writer.write(record.data());
        }
        writer.close();
    }
    ViewRig rig;
    // The project is running and wired to the link before the node starts, so that no replayed
    // frame is sent with nobody listening.
    rig.project.setRunState(IProject::Running);
    connect(&rig.project, &Project::sigSendFrame, &link, &HAL::sendBusFrame);
    XReplayBlock *block = newReplay(rig);
    ReplayDialog *dialog = dialogOf(block);
    m_chosen = path;
    child<QPushButton>(dialog, "pbLoadReplayFile")->click();
    // The worker must have taken in the online switch before the start; setting the radio button
    // alone does not show that it has.
    QTRY_VERIFY_WITH_TIMEOUT(onlineOrSwitchAgain(dialog, block), WaitMs);
    child<QDialogButtonBox>(dialog, "btnBoxReplay")->button(QDialogButtonBox::Ok)->click();
    QTRY_COMPARE_WITH_TIMEOUT(block->replayWorker()->fileName(), path, WaitMs);
    block->frame()->on_replayStart_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), count, WaitMs);
    // The wait above only proves the number of frames. Identifier and payload both carry the index
    // i, so this loop proves order and content.
    for (int i = 0; i < count; ++i) {
        QCOMPARE(received.at(i), quint32(0x200 + i));
        QCOMPARE(payloads.at(i), QByteArray(8, char(i)));
    }
    // The end of the log stopped the replay and rewound it.
    QTRY_COMPARE_WITH_TIMEOUT(block->replayWorker()->state(), ReplayStop, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(block->frame()->button(0)->isEnabled(), WaitMs);
    rig.view->removeBlock(block);
    QCOMPARE(engine.stop(), QString());
}

// The moc include that follows is needed because a class with Q_OBJECT is declared in a source
// file rather than a header.
CORVANE_TEST_CLASS(ReplayNodeTest);
#include "tst_replaynode.moc"
