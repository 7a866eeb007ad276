// The offline log viewer's window: loading through the file dialog, the
// page bar, the progress window, the filter table and search stepping; and
// logs of our writers and of python-can opened on each bus's interface.
#include "logtestrecords.h"
#include "logviewhelpers.h"
#include "peertools.h"
#include "testregistry.h"

#include <app/projectwindows.h>
#include <device/framestatus.h>
#include <device/hextext.h>
#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>
#include <logging/logviewmodel.h>
#include <logging/logviewwindow.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <views/traceframerows.h>

#include <memory>

#include <sys/stat.h>

using namespace LogViewTest;

namespace {

// Waits until the window has shown the page it asked for.
bool waitForPage(LogViewWindow &window)
{
    // The spy sees only signals sent after this line, so the load must deliver its result later,
    // from the event loop that wait() runs. A page finished before this call would be missed, and
    // the wait would run out after 60 seconds.
    QSignalSpy loaded(window.model(), &LogViewModel::sigLoadFramesFinished);
    return loaded.wait(60000);
}

// The suffix of the path picks the writer, so one script serves the ASC and the BLF rows. Channels
// count from 0 here and show as CAN 1 and CAN 2, two messages on each. The four cover an
// eight-byte classic frame, a sent extended one, an FD one with 12 bytes (0x10 to 0x1B) and one
// with identifier 0 and no data. Their order must match the list named python in the data
// function, and stop() completes the file before the viewer reads it.
const char *const kPythonWrite = R"(
import can, sys
path = sys.argv[1]
w = can.ASCWriter(path) if path.endswith('.asc') else can.BLFWriter(path)
msgs = [
    can.Message(timestamp=10.0, arbitration_id=0x123, data=bytes(range(1, 9)), channel=0, is_extended_id=False),
    can.Message(timestamp=10.5, arbitration_id=0x18DA00F1, data=b'\x01\x02', channel=1, is_extended_id=True, is_rx=False),
    can.Message(timestamp=11.25, arbitration_id=0x7A0, data=bytes(range(0x10, 0x1c)), channel=1, is_fd=True, bitrate_switch=True, is_extended_id=False),
    can.Message(timestamp=12.0, arbitration_id=0x0, data=b'', channel=0, is_extended_id=False),
]
for m in msgs:
    w.on_message_received(m)
w.stop()
)";

} // namespace

// QtTest runs the private slots on one object, so log files written by the tests share m_dir: a
// new test needs file names that no other test uses. A test starts a load by calling the action's
// slot and then waits for a signal of the model.
class LogViewWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // Databases belong to a singleton and would outlive the test that loaded them. screenshot()
    // loads one for CAN 1, which would stay in place for whatever runs next in the process.
    void cleanup() { DataBaseManager::instance()->unloadAll(); }

    void dialogAndStoreNode();
    void projectShowsOneViewer();
    void cancelledFileDialogChangesNothing();
    void unreadableFileIsReported_data();
    void unreadableFileIsReported();
    void pageBarAndProgress();
    void progressWindowFollowsTheDialog();
    void filterTable();
    void eachLoadTakesItsInterfacesKeysAndColumns();
    void analysisFilterAction();
    void searchStepping();
    void filesOfOurWritersAndPythonCan_data();
    void filesOfOurWritersAndPythonCan();
    void screenshot();

private:
    // Builds the window with a file chooser that answers at once with the given path, so no modal
    // dialog stops the test. Nothing is loaded until the caller triggers the load action. The path
    // is captured by value because the chooser lives on in the window after this function returns.
    // Callers declare their project before the window, so the window is destroyed first.
    std::unique_ptr<LogViewWindow> openWith(const QString &path, IProject *project = nullptr)
    {
        auto window = std::make_unique<LogViewWindow>(project, nullptr);
        window->setOpenFileChooser([path](QWidget *, const QString &, const QString &,
                                          const QString &) { return path; });
        return window;
    }

    QTemporaryDir m_dir;
};

void LogViewWindowTest::dialogAndStoreNode()
{
    IProject project(nullptr, QString());
    LogViewWindow window(&project, nullptr);
    QCOMPARE(window.windowTitle(), QStringLiteral("LogViewWindow"));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window.progressWindow()->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(window.progressWindow()->isWindow());
    // The window's node must be the very node found at LogViews/LogView under the store's root;
    // comparing the pointers rules out an equal node elsewhere.
    QVERIFY(window.storeNode());
    ProjectStoreNode *views = project.projectStore()->root()->child(QStringLiteral("LogViews"));
    QCOMPARE(views->child(QStringLiteral("LogView")), window.storeNode());
    QCOMPARE(window.loadButton()->text(), QStringLiteral(" Load Log File "));
    QCOMPARE(window.pageSelector()->objectName(), QStringLiteral("comboBox"));
    QVERIFY(!window.prevPageButton()->isEnabled());
    QVERIFY(!window.nextPageButton()->isEnabled());
    QCOMPARE(window.splitter()->sizes().value(0), 0);
    QCOMPARE(window.filterTable()->columnCount(), 3);
    QCOMPARE(window.filterTable()->horizontalHeaderItem(2)->text(), QStringLiteral("Count"));
}

void LogViewWindowTest::projectShowsOneViewer()
{
    // The main window's menu entry asks the project, which has the shell's
    // windows open it; closing only hides.
    IProject project(std::make_unique<ProjectWindows>(nullptr), QString());
    project.showLogViewer();
    LogViewWindow *viewer = project.logViewer();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    // The pointer is used again after close(), so closing must not delete the window. The second
    // showLogViewer() must then bring back the same window and not build another.
    viewer->close();
    QVERIFY(!viewer->isVisible());
    project.showLogViewer();
    QCOMPARE(project.logViewer(), viewer);
    QVERIFY(viewer->isVisible());
}

void LogViewWindowTest::cancelledFileDialogChangesNothing()
{
    auto window = openWith(QString());
    QString caption, filter;
    // Replaces the chooser from openWith and records what the window asks for. An empty string is
    // what a cancelled dialog returns, and the window must then stop before it disables the tree
    // or shows the progress window.
    window->setOpenFileChooser([&](QWidget *, const QString &c, const QString &, const QString &f) {
        caption = c;
        filter = f;
        return QString();
    });
    window->on_loadLogAction_triggered();
    QCOMPARE(caption, QStringLiteral("Open Log File"));
    QCOMPARE(filter, QStringLiteral("Log (*.asc *.bin *blf)"));
    QVERIFY(window->treeView()->isEnabled());
    QVERIFY(window->pathField()->text().isEmpty());
    QVERIFY(window->progressWindow()->isHidden());
}

void LogViewWindowTest::unreadableFileIsReported_data()
{
    // The told column is a fragment of the message, not the whole text. Apart from notes.txt the
    // names carry a log's suffix, so those rows fail for their own reason and not for the suffix.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("interface");
    QTest::addColumn<QString>("told");
    QTest::newRow("unsupportedSuffix") << "notes.txt" << int(BusCan1) << "not a log";
    QTest::newRow("missingFile") << "missing.asc" << int(BusCan1) << "does not exist";
    // The file of this row is a good log; only the interface it is opened on makes the load fail.
    QTest::newRow("blfOnTheAllBusInterface") << "frames.blf" << 5 << "interfaces";
    // Neither would ever end: refused at once, and the viewer lets go.
    QTest::newRow("fifo") << "fifo.asc" << int(BusCan1) << "is not a regular file";
    QTest::newRow("fifoBlf") << "fifo.blf" << int(BusCan1) << "is not a regular file";
    QTest::newRow("linkToDevZero") << "zero.asc" << int(BusCan1) << "is not a regular file";
}

void LogViewWindowTest::unreadableFileIsReported()
{
    QFETCH(QString, name);
    QFETCH(int, interface);
    QFETCH(QString, told);
    const QString path = m_dir.filePath(name);
    if (name == "notes.txt")
        writeFile(path, "text");
    // Opening a pipe that has no writer blocks the reader, and /dev/zero never reports its end. A
    // viewer that read either like a plain file would hang, so the refusal has to come before any
    // reading.
    if (name.startsWith("fifo"))
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    if (name == "zero.asc")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    if (name == "frames.blf") {
        CANBlfLogWritter writer(path, 0, 0);
        writer.write(LogTest::can(0x100, "\x01").data());
    }
    IProject project(nullptr, QString());
    project.setCurrentInterface(interface);
    auto window = openWith(path, &project);
    window->show();
    QStringList reports;
    window->setErrorReporter([&reports](QWidget *, const QString &text) { reports << text; });
    // The failure must arrive while wait() runs the event loop: wait() returns true only for a
    // signal that comes during the wait, not for one already recorded.
    QSignalSpy failed(window->model(), &LogViewModel::sigLoadFailed);
    window->on_loadLogAction_triggered();
    QVERIFY(failed.wait(60000));
    // The user is told why, and the window is usable again.
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().contains(told), qPrintable(reports.first()));
    QVERIFY(window->treeView()->isEnabled());
    QVERIFY(window->progressWindow()->isHidden());
    // Quitting closes the viewer, which holds nothing open.
    Deadline deadline(20000, "closing the viewer after a refused file");
    window.reset();
}

void LogViewWindowTest::pageBarAndProgress()
{
    // Three pages: 64000 + 64000 + 5 lines.
    QByteArray text;
    text.reserve(128005 * 40);
    for (int i = 0; i < 128005; ++i)
        text += ascLine(i, 0x100 + i / 64000, "\x01");
    const QString path = writeFile(m_dir.filePath("three.asc"), text);
    auto window = openWith(path);
    window->show();
    window->on_loadLogAction_triggered();
    // The event loop has not run since the load began, so these checks see the window while the
    // load is still under way. waitForPage() then lets the result in.
    QVERIFY(!window->treeView()->isEnabled());
    QVERIFY(window->progressWindow()->isVisible());
    QCOMPARE(window->pathField()->text(), path);
    QVERIFY(waitForPage(*window));
    QVERIFY(window->progressWindow()->isHidden());
    QVERIFY(window->treeView()->isEnabled());
    QComboBox *pages = window->pageSelector();
    // The selector grows with the index, which goes on after the first page.
    QTRY_COMPARE_WITH_TIMEOUT(window->fileDetails()->text(), QStringLiteral("3 pages."), 60000);
    QCOMPARE(pages->count(), 3);
    QCOMPARE(pages->itemText(0), QStringLiteral("1/3"));
    QCOMPARE(pages->itemText(2), QStringLiteral("3/3"));
    QVERIFY(!window->prevPageButton()->isEnabled());
    QVERIFY(window->nextPageButton()->isEnabled());
    QCOMPARE(window->model()->rowCount(), 64000);

    // Choosing 2/3 loads page index 1 with the progress window at 0.
    QSignalSpy loaded(window->model(), &LogViewModel::sigLoadFramesFinished);
    pages->setCurrentIndex(1);
    QVERIFY(!window->treeView()->isEnabled());
    QVERIFY(window->progressWindow()->isVisible());
    QCOMPARE(window->progressWindow()->value(), 0);
    // One spy serves the three page loads of this part: each wait() asks for a new signal, so
    // those already in the list do no harm.
    QVERIFY(loaded.wait(60000));
    QCOMPARE(window->currentPage(), 1);
    QCOMPARE(window->model()->index(0, 3).data().toString(), hexNumberString(0x101));
    QVERIFY(window->prevPageButton()->isEnabled());
    QVERIFY(window->nextPageButton()->isEnabled());
    QVERIFY(window->progressWindow()->isHidden());

    window->nextPageButton()->click();
    QVERIFY(loaded.wait(60000));
    QCOMPARE(pages->currentText(), QStringLiteral("3/3"));
    QCOMPARE(window->model()->rowCount(), 5);
    QVERIFY(!window->nextPageButton()->isEnabled());
    // The button is disabled on page 3/3, and a disabled button ignores click(). Enabling it by
    // force lets the click reach the handler, which must itself refuse to go beyond page index 2.
    window->nextPageButton()->setEnabled(true);
    window->nextPageButton()->click(); // past the last page: nothing
    QCOMPARE(window->currentPage(), 2);

    window->prevPageButton()->click();
    QVERIFY(loaded.wait(60000));
    QCOMPARE(pages->currentText(), QStringLiteral("2/3"));
    // Progress reports read "Loading...", then the percentage.
    QCOMPARE(window->progressWindow()->format(), QStringLiteral("Loading...%p%"));
}

void LogViewWindowTest::progressWindowFollowsTheDialog()
{
    const QString path = writeFile(m_dir.filePath("one.asc"), ascLine(1, 0x10, "\x01"));
    auto window = openWith(path);
    window->setGeometry(100, 120, 801, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->on_loadLogAction_triggered();
    // Read back instead of using the values set above, since a window manager may place the window
    // elsewhere. With 100, 120 and 801 by 600 the progress window starts at x = 100 + 400 - 150 =
    // 350 and y = 120 + 300 - 15 = 405; the odd width checks that the half is rounded down.
    const QRect dialog = window->geometry();
    const QRect expected(QPoint(dialog.left() + dialog.width() / 2 - 150,
                                dialog.top() + dialog.height() / 2 - 15),
                         QSize(300, 30));
    QCOMPARE(window->progressWindow()->geometry(), expected);
    QCOMPARE(window->progressWindow()->value(), 0);

    const QPoint before = window->geometry().topLeft();
    window->move(300, 200);
    // The move may take effect later, through the event loop, so the position is polled. It may
    // also end up somewhere other than 300, 200, so the test asks only that it changed.
    QTRY_VERIFY_WITH_TIMEOUT(window->geometry().topLeft() != before, kTryTimeoutMs);
    const QPoint centre = window->geometry().topLeft()
                          + QPoint(window->width() / 2, window->height() / 2);
    const QRect progress = window->progressWindow()->geometry();
    QCOMPARE(progress.topLeft() + QPoint(150, 15), centre);
    QVERIFY(waitForPage(*window));
}

void LogViewWindowTest::filterTable()
{
    QByteArray text;
    for (int i = 0; i < 4; ++i)
        text += ascLine(i, i % 2 ? 0x200 : 0x100, "\x01");
    text += ascLine(9, 0x100, "\x01");
    auto window = openWith(writeFile(m_dir.filePath("filter.asc"), text));
    window->on_loadLogAction_triggered();
    QVERIFY(waitForPage(*window));
    QTableWidget *table = window->filterTable();
    QCOMPARE(table->rowCount(), 2);
    // The view knows of the rows, not only the table's model.
    QCOMPARE(table->verticalHeader()->count(), 2);
    QCOMPARE(table->item(0, 1)->text(), hexNumberString(0x100));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("3"));
    QCOMPARE(table->item(1, 1)->text(), hexNumberString(0x200));
    QCOMPARE(table->item(1, 0)->checkState(), Qt::Checked);
    // The model points at the count cell of the table itself. Replacing that item, or clearing the
    // table without renewing the model's entries, would leave the pointer dangling.
    QCOMPARE(window->model()->frameInfos().value(0x100).countCell, table->item(0, 2));

    // Unchecking a row hides its frames at once.
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    // Three of the five frames go. The table keeps both rows, or the user could not check the
    // hidden one again.
    QCOMPARE(window->model()->rowCount(), 2);
    QCOMPARE(table->rowCount(), 2);
    QVERIFY(!window->model()->frameInfos().value(0x100).enabled);

    // The header box checks every row and shows every frame; unchecked,
    // the reverse.
    window->checkStatusAllSlots(true);
    QCOMPARE(window->model()->rowCount(), 5);
    for (int row = 0; row < table->rowCount(); ++row)
        QCOMPARE(table->item(row, 0)->checkState(), Qt::Checked);
    window->checkStatusAllSlots(false);
    QCOMPARE(window->model()->rowCount(), 0);
    QCOMPARE(table->item(1, 0)->checkState(), Qt::Unchecked);
}

// The viewer is built once; logs of CAN and FlexRay opened in turn, each on
// its interface's tab, show that interface's columns, and unchecking a row
// of the filter table hides that row's frames every time.
void LogViewWindowTest::eachLoadTakesItsInterfacesKeysAndColumns()
{
    using namespace LogTest;
    const QString canLog = m_dir.filePath(QStringLiteral("turns-can.asc"));
    {
        CANASCLogWriter writer(canLog, 0, 0);
        // 0x100 comes twice and 0x200 once, and the FlexRay frames repeat 0x1A in the same way.
        // Row 0 of the filter table therefore counts 2 of 3 frames in each log, which lets one
        // loop check both kinds.
        writer.write(can(0x100, bytes(1, 8), "1.000").data());
        writer.write(can(0x200, bytes(2, 8), "1.001").data());
        writer.write(can(0x100, bytes(3, 8), "1.002").data());
    }
    const QList<FrameDataPtr> flexRayFrames = {flexRay(0x1A, 5, 1, bytes(0, 8), "1.000"),
                                               flexRay(0x2B, 6, 2, bytes(8, 16), "1.005"),
                                               flexRay(0x1A, 6, 1, bytes(4, 8), "1.010")};
    const QString flexRayAsc = m_dir.filePath(QStringLiteral("turns-fr.asc"));
    const QString flexRayBlf = m_dir.filePath(QStringLiteral("turns-fr.blf"));
    {
        FlexrayAscLogWriter asc(flexRayAsc, 0, 0, nullptr);
        FlexrayBlfLogWriter blf(flexRayBlf, 0, 0, nullptr);
        for (const FrameDataPtr &r : flexRayFrames) {
            asc.write(r.data());
            blf.write(r.data());
        }
    }

    IProject project(nullptr, QString());
    // The empty path is never used: the loop sets a chooser before each load. One window serves
    // all the loads, so columns, keys or hidden frames that a load left behind would show up in
    // the next turn.
    auto window = openWith(QString(), &project);
    LogViewModel *model = window->model();
    QTableWidget *table = window->filterTable();
    struct Load
    {
        QString path;
        int interface;
        int keys; // filter table rows; each key's first frame is frame 0
    };
    // The last: a FlexRay BLF opened on a CAN tab gives no rows.
    const QList<Load> loads = {{canLog, BusCan1, 2},
                               {flexRayAsc, BusFlexRay1, 2},
                               {canLog, BusCan1, 2},
                               {flexRayBlf, BusFlexRay1, 2},
                               {flexRayBlf, BusCan1, 0}};
    for (const Load &load : loads) {
        const QString step = QStringLiteral("%1 on interface %2").arg(load.path).arg(load.interface);
        project.setCurrentInterface(load.interface);
        // Capturing the loop variable by reference holds for this turn only. The action asks the
        // chooser during the call below, and the next turn installs a new chooser before it loads
        // again.
        window->setOpenFileChooser([&load](QWidget *, const QString &, const QString &,
                                           const QString &) { return load.path; });
        window->on_loadLogAction_triggered();
        QVERIFY2(waitForPage(*window), qPrintable(step));
        const QList<TraceColumn> columns =
            traceFrameColumns(load.interface == BusFlexRay1 ? BusFlexRay1 : 0);
        QCOMPARE(model->columnCount(), columns.size());
        for (int c = 0; c < columns.size(); ++c)
            QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), columns.at(c).title);
        QVERIFY2(table->rowCount() == load.keys, qPrintable(step));
        // With no rows the table has no items, and item(0, 1) below would be a null pointer.
        if (load.keys == 0) {
            QCOMPARE(model->rowCount(), 0);
            continue;
        }
        const int frames = model->rowCount();
        QCOMPARE(frames, 3);
        // The text is kept because the hidden frames are looked for afterwards: 3 - 2 leaves one
        // frame, and its column 3 must not show this key.
        const QString hiddenKey = table->item(0, 1)->text();
        const int hidden = table->item(0, 2)->text().toInt();
        QCOMPARE(hidden, 2);
        table->item(0, 0)->setCheckState(Qt::Unchecked);
        QVERIFY2(model->rowCount() == frames - hidden, qPrintable(step));
        for (int row = 0; row < model->rowCount(); ++row)
            QVERIFY(model->index(row, 3).data().toString() != hiddenKey);
        table->item(0, 0)->setCheckState(Qt::Checked);
        QCOMPARE(model->rowCount(), frames);
    }
}

void LogViewWindowTest::analysisFilterAction()
{
    LogViewWindow window(nullptr, nullptr);
    window.resize(800, 400);
    window.show();
    // The splitter has its real sizes only once the window is shown and laid out. The first
    // trigger opens the filter pane to about 800 / 4 = 200, the second folds it again.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.analysisFilterAction()->trigger();
    const QList<int> sizes = window.splitter()->sizes();
    // A quarter of the dialog's width, as near as the splitter's handle lets.
    QVERIFY2(qAbs(sizes.at(0) - 200) <= 10, qPrintable(QString::number(sizes.at(0))));
    window.analysisFilterAction()->trigger();
    QCOMPARE(window.splitter()->sizes().value(0), 0);
}

void LogViewWindowTest::searchStepping()
{
    // Rows 0 and 2 carry the identifier searched for, rows 1 and 3 do not. The second file has it
    // in row 1 alone, so a search that kept the hits of the first file would miss it there.
    QByteArray text;
    text += ascLine(1, 0x123, "\x01");
    text += ascLine(2, 0x200, "\x02");
    text += ascLine(3, 0x123, "\x03");
    text += ascLine(4, 0x300, "\x04");
    const QString first = writeFile(m_dir.filePath("search.asc"), text);
    const QString second = writeFile(m_dir.filePath("search2.asc"), ascLine(7, 0x300, "\x05")
                                                                        + ascLine(8, 0x123, "\x06"));
    auto window = openWith(first);
    window->on_loadLogAction_triggered();
    QVERIFY(waitForPage(*window));
    QTreeView *tree = window->treeView();
    window->searchField()->setEditText(hexNumberString(0x123));

    // Search Prev right after a new search finds nothing.
    window->searchPrevAction()->trigger();
    QVERIFY(!tree->currentIndex().isValid());
    window->searchNextAction()->trigger();
    QCOMPARE(tree->currentIndex(), window->model()->index(0, 3));
    window->searchNextAction()->trigger();
    QCOMPARE(tree->currentIndex(), window->model()->index(2, 3));
    // Past the last hit: nothing, no wrap-around.
    window->searchNextAction()->trigger();
    QCOMPARE(tree->currentIndex(), window->model()->index(2, 3));
    window->searchPrevAction()->trigger();
    QCOMPARE(tree->currentIndex(), window->model()->index(0, 3));

    // Enter in the field searches forward too.
    QTest::keyClick(window->searchField()->lineEdit(), Qt::Key_Return);
    QCOMPARE(tree->currentIndex(), window->model()->index(2, 3));

    // Another file: the same text searches the new rows.
    window->setOpenFileChooser([second](QWidget *, const QString &, const QString &,
                                        const QString &) { return second; });
    window->on_loadLogAction_triggered();
    QVERIFY(waitForPage(*window));
    window->searchNextAction()->trigger();
    QCOMPARE(tree->currentIndex(), window->model()->index(1, 3));

    // An equals sign searches signal values: nothing decoded here.
    tree->setCurrentIndex(QModelIndex());
    // With the current index cleared first, an index still invalid afterwards proves that nothing
    // was found; otherwise the hit of the last search would remain.
    window->searchField()->setEditText(QStringLiteral("Speed=1"));
    window->searchNextAction()->trigger();
    QVERIFY(!tree->currentIndex().isValid());
}

void LogViewWindowTest::filesOfOurWritersAndPythonCan_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("interface");
    // The expected text of column 3, row by row, in the order the frames were written. An empty
    // list means that the interface shows none of them.
    QTest::addColumn<QStringList>("ids");
    // The status line: what is left out, by interface, and the interface
    // to choose when nothing is shown.
    QTest::addColumn<QString>("details");
    using namespace LogTest;
    const auto elsewhere = [](const QString &counts, const QString &choose) {
        return QStringLiteral("1 page. Not shown: %1. No frame of the log is shown on this "
                              "interface: choose %2 in the interface selector.")
            .arg(counts, choose);
    };
    const QString all = QStringLiteral("1 page.");
    const QStringList can = {hexNumberString(0x100), hexNumberString(0x18DA00F1), hexNumberString(0x7A0)};
    QTest::newRow("ourCanAsc_CAN") << "our.asc" << int(BusCan1) << can << all;
    // The ASC log of CAN frames also shows on a LIN interface, while the same frames in a BLF are
    // left out there, as the row ourCanBlf_LIN expects. The two formats need separate rows for
    // this reason.
    QTest::newRow("ourCanAsc_LIN") << "our.asc" << int(BusLin1) << can << all;
    QTest::newRow("ourCanAsc_FlexRay")
        << "our.asc" << int(BusFlexRay1) << QStringList()
        << elsewhere("2 frames of CAN 1, 1 frame of CAN 2", "CAN 1");
    QTest::newRow("ourBin_CAN") << "our.bin" << int(BusCan1) << can << all;
    QTest::newRow("ourCanBlf_CAN") << "our-can.blf" << int(BusCan1) << can << all;
    QTest::newRow("ourCanBlf_LIN") << "our-can.blf" << int(BusLin1) << QStringList()
                                   << elsewhere("2 frames of CAN 1, 1 frame of CAN 2", "CAN 1");
    // 0x3C stands before 0x10 because that is the order written; a viewer that sorted by
    // identifier would fail here.
    QTest::newRow("ourLinBlf_LIN") << "our-lin.blf" << int(BusLin1) << QStringList{hexNumberString(0x3C), hexNumberString(0x10)} << all;
    QTest::newRow("ourLinBlf_CAN") << "our-lin.blf" << int(BusCan1) << QStringList()
                                   << elsewhere("2 frames of LIN 1", "LIN 1");
    // FlexRay identifiers show with base cycle and repetition (none here,
    // without a database).
    const QString slot1A = frameInfoKeyText(true, 0x1A, 0, 0);
    const QString slot2B = frameInfoKeyText(true, 0x2B, 0, 0);
    QTest::newRow("ourFlexRayAsc_FlexRay") << "our-fr.asc" << int(BusFlexRay1)
                                           << QStringList{slot1A, slot2B} << all;
    QTest::newRow("ourFlexRayAsc_CAN") << "our-fr.asc" << int(BusCan1) << QStringList()
                                       << elsewhere("2 frames of FlexRay 1", "FlexRay 1");
    // The BLF writer stores each FlexRay frame as two receive objects, a PDU
    // view and the frame; each frame is shown, and counted, once.
    QTest::newRow("ourFlexRayBlf_FlexRay") << "our-fr.blf" << int(BusFlexRay1)
                                           << QStringList{slot1A, slot2B} << all;
    QTest::newRow("ourFlexRayBlf_CAN") << "our-fr.blf" << int(BusCan1) << QStringList()
                                       << elsewhere("2 frames of FlexRay 1", "FlexRay 1");
    const QStringList python = {hexNumberString(0x123), hexNumberString(0x18DA00F1),
                                hexNumberString(0x7A0), hexNumberString(0x0)};
    // Both buses hold two frames, so these rows also settle the tie: the text must name CAN 1.
    const QString pythonElsewhere = elsewhere("2 frames of CAN 1, 2 frames of CAN 2", "CAN 1");
    QTest::newRow("pythonAsc_CAN") << "python.asc" << int(BusCan1) << python << all;
    QTest::newRow("pythonAsc_FlexRay") << "python.asc" << int(BusFlexRay1) << QStringList()
                                       << pythonElsewhere;
    // Opened on CAN 2, yet all four frames are expected: a CAN interface shows the frames of both
    // CAN channels.
    QTest::newRow("pythonBlf_CAN") << "python.blf" << int(BusCan2) << python << all;
    QTest::newRow("pythonBlf_LIN") << "python.blf" << int(BusLin2) << QStringList()
                                   << pythonElsewhere;
    QTest::newRow("pythonBlf_FlexRay") << "python.blf" << int(BusFlexRay1) << QStringList()
                                       << pythonElsewhere;
}

void LogViewWindowTest::filesOfOurWritersAndPythonCan()
{
    QFETCH(QString, file);
    QFETCH(int, interface);
    QFETCH(QStringList, ids);
    QFETCH(QString, details);
    using namespace LogTest;
    const QString path = m_dir.filePath(file);
    // m_dir outlives the data rows, so the first row that needs a file writes it and later rows
    // with the same name open it again. A row can thus still be run alone or in another order.
    if (!QFile::exists(path)) {
        QList<FrameDataPtr> canFrames = {
            LogTest::can(0x100, bytes(1, 8), "1.000"),
            [] {
                Frame f;
                f.bus = BusCan2;
                f.id = 0x18DA00F1;
                f.extended = true;
                f.tx = true;
                f.data = bytes(5, 2);
                f.time = "1.250";
                return record(f);
            }(),
            [] {
                Frame f;
                // The bus is left at its default, and the expected counts put this frame on CAN 1:
                // 0x100 and 0x7A0 there, 0x18DA00F1 on CAN 2.
                f.id = 0x7A0;
                f.fd = true;
                f.data = bytes(0x10, 12);
                f.time = "2.000";
                return record(f);
            }(),
        };
        // The status the device reports with a good CAN frame: a BIN log
        // keeps it.
        for (const FrameDataPtr &r : canFrames)
            r->frame->setStatus(goodFrameStatus(BusCan1));
        // Each branch keeps its writer in a block of its own. Writers hold back the latest
        // records, so the file is complete only after the writer is destroyed, which must happen
        // before the load below.
        if (file == "our.asc") {
            CANASCLogWriter writer(path, 0, 0);
            for (const FrameDataPtr &r : canFrames)
                writer.write(r.data());
        } else if (file == "our.bin") {
            BINLogWriter writer(path, 0, 0);
            for (const FrameDataPtr &r : canFrames)
                writer.write(r.data());
        } else if (file == "our-can.blf") {
            CANBlfLogWritter writer(path, 0, 0);
            for (const FrameDataPtr &r : canFrames)
                writer.write(r.data());
        } else if (file == "our-lin.blf") {
            LINBlfLogerWriter writer(path, 0, 0);
            for (quint32 id : {0x3Cu, 0x10u}) {
                Frame f;
                f.bus = BusLin1;
                f.id = id;
                f.data = bytes(int(id), 4);
                writer.write(record(f).data());
            }
        } else if (file == "our-fr.asc" || file == "our-fr.blf") {
            std::unique_ptr<LogWriter> writer;
            if (file.endsWith("asc"))
                writer = std::make_unique<FlexrayAscLogWriter>(path, 0, 0, nullptr);
            else
                writer = std::make_unique<FlexrayBlfLogWriter>(path, 0, 0, nullptr);
            writer->write(flexRay(0x1A, 5, 1, bytes(0, 8), "1.000").data());
            writer->write(flexRay(0x2B, 6, 2, bytes(8, 16), "1.005").data());
        } else {
            const QString python = PeerTools::pythonWithCan();
            // QSKIP ends this row only. The rows for our own writers do not reach this branch and
            // need no Python.
            if (python.isEmpty())
                QSKIP("python3-can is not installed");
            QString error;
            PeerTools::runPython(python, QString::fromLatin1(kPythonWrite), {path}, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }
    QVERIFY(QFile::exists(path));

    IProject project(nullptr, QString());
    project.setCurrentInterface(interface);
    auto window = openWith(path, &project);
    QSignalSpy loaded(window->model(), &LogViewModel::sigLoadFramesFinished);
    window->on_loadLogAction_triggered();
    QVERIFY(loaded.wait(60000));
    // The first page can be shown while the index is still being built, so the page count, and the
    // status line at the end, are polled and not compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(window->model()->pageCount(), 1, 60000);
    QStringList shown;
    for (int row = 0; row < window->model()->rowCount(); ++row)
        shown << window->model()->index(row, 3).data().toString();
    // A frame without data bytes is shown like any other.
    QCOMPARE(shown, ids);
    // Frames of a log are good frames: none is shown as an error.
    const int info = window->model()->columnCount() - 1;
    // The last column is found through columnCount(), as the set of columns depends on the
    // interface. When no frame is shown, this loop has nothing to check and the status line
    // carries the test.
    for (int row = 0; row < window->model()->rowCount(); ++row)
        QCOMPARE(window->model()->index(row, info).data().toString(), QStringLiteral("Success"));
    QTRY_COMPARE_WITH_TIMEOUT(window->fileDetails()->text(), details, 60000);
}

void LogViewWindowTest::screenshot()
{
    // BO_ 256 is identifier 0x100, so only that frame of the log below is described. Its bytes A0
    // 0F 01 00 78 give EngineSpeed 0x0FA0 = 4000, times 0.25 = 1000 rpm; EngineState 1, which is
    // Running; and Supply 0x78 = 120, times 0.1 = 12 V.
    const char kDbc[] = "VERSION \"\"\n\nBS_:\n\nBU_: Engine\n\n"
                        "BO_ 256 EngineData: 8 Engine\n"
                        " SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" Engine\n"
                        " SG_ EngineState : 16|2@1+ (1,0) [0|3] \"\" Engine\n"
                        " SG_ Supply : 32|8@1+ (0.1,0) [0|25.5] \"V\" Engine\n\n"
                        "CM_ SG_ 256 Supply \"Board voltage\";\n"
                        "VAL_ 256 EngineState 0 \"Off\" 1 \"Running\" ;\n";
    QVERIFY(DataBaseManager::instance()
                ->loadDbc(writeFile(m_dir.filePath("shot.dbc"), kDbc), BusCan1)
                .loaded);
    QByteArray text;
    for (int i = 0; i < 40; ++i) {
        // Three identifiers in turn, starting with 0x100 at i = 0, so row 0 is a frame the
        // database knows and can be expanded.
        const quint32 id = i % 3 == 0 ? 0x100 : (i % 3 == 1 ? 0x2A0 : 0x18DA00F1);
        text += ascLine(1000 + i * 7, id, QByteArray::fromHex("A00F0100780000FF"), i % 4 == 0);
    }
    auto window = openWith(writeFile(m_dir.filePath("shot.asc"), text));
    window->resize(1100, 560);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->on_loadLogAction_triggered();
    QVERIFY(waitForPage(*window));
    window->analysisFilterAction()->trigger();
    QTreeView *tree = window->treeView();
    const QModelIndex first = window->model()->index(0, 0);
    tree->expand(first);
    QCOMPARE(window->model()->rowCount(first), 4);
    tree->expand(window->model()->index(0, 0, first));
    for (int c = 0; c < window->model()->columnCount(); ++c)
        tree->resizeColumnToContents(c);
    QCoreApplication::processEvents();
    // Without the variable the test ends here and passes; the checks above have run either way.
    // With it the folder is made if needed and the picture saved.
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (shot.isEmpty())
        return;
    QVERIFY(QDir().mkpath(shot));
    QVERIFY(window->grab().save(QDir(shot).filePath(QStringLiteral("logview-window.png"))));
}

CORVANE_TEST_CLASS(LogViewWindowTest);
#include "tst_logviewwindow.moc"
