/*
 * Checks a table window that shows the newest value, unit and raw value of chosen signals, with
 * one row per signal name. The tests hand frames with ready decoded values to appendFrame or
 * appendFrames and then read the cells, so no device takes part. Rows come from addSignal, from a
 * picker dialog that runs modally, or from the window's node in the project store, which the
 * constructor reads. The number format hangs on the global Utils::Base::decimalMode and databases
 * live in a singleton, so cleanup puts both back between tests.
 */
#include "testregistry.h"

#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/xdialogobjselect.h>
#include <utilbase/base.h>
#include <views/datawindow.h>

#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// The title is also the window's key: its settings lie in the project store under DataWindows and
// this name, so a test can fill that node before it makes the window.
const QString kTitle = QStringLiteral("DataWindow_1@0");

// The values go straight into signalValues under the signal's name, so they need not agree with
// the eight zero bytes of the frame, and no database is involved. Physical and raw value are
// separate arguments, which lets a test tell the two columns apart.
FrameDataWrapper frameWith(const QString &signal, double phy, double raw, const QString &unit)
{
    FrameDataWrapper wrapper{FrameDataPtr::create(QByteArray()), true};
    wrapper.data->frame = QSharedPointer<XBusFrame>::create(BusCan1, true, 0x123, QByteArray(8, 0));
    DecodedSignalEntry entry;
    entry.phyValue = phy;
    entry.rawValue = raw;
    entry.setUnit(unit);
    wrapper.data->signalValues.insert(signal, entry);
    return wrapper;
}

// A missing item and an empty one both read as an empty text. A test that has to tell them apart
// asks the table for the item itself, as unknownKeyIgnored does.
QString cell(const DataWindow &window, int row, int column)
{
    const QTableWidgetItem *item = window.table()->item(row, column);
    return item ? item->text() : QString();
}

// Gives the names in row order, so comparing with it checks the order of the rows as well as which
// signals are listed.
QStringList names(const DataWindow &window)
{
    QStringList out;
    for (int row = 0; row < window.table()->rowCount(); ++row)
        out << cell(window, row, DataWindow::NameColumn);
    return out;
}

// Accepts the picker as soon as its modal loop runs.
void acceptSoon(XDialogObjSelect *picker)
{
    // The timer must be set before the call that opens the picker, since that call blocks until
    // the dialog closes. One shot serves one run of the dialog, and with the picker as context the
    // timer cannot fire after the picker is gone.
    QTimer::singleShot(0, picker, &QDialog::accept);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot it is named after, which then runs once per row, with cleanup after each run.
class DataWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void columnTitles();
    void numberText_data();
    void numberText();
    void valueCells_data();
    void valueCells();
    void valueTextAsInTheTrace_data();
    void valueTextAsInTheTrace();
    void rowsUpdateInPlace();
    void changedValueIsRepainted();
    void batchShowsNewestValues();
    void valuesWhateverTabIsShown_data();
    void valuesWhateverTabIsShown();
    void unknownKeyIgnored();
    void addSignalKeepsOneRowPerName();
    void restoreListsOnlyListedSignals();
    void pickerAddsAndStores();
    void pickerCancelledOrEmptyAddsNothing();
    void removeSignal();
    void removeWithoutCurrentRowDoesNothing();
    void removeActionNeedsCell();
    void barColumnStaysEmpty();
    void removeConfigClearsKeys();
};

void DataWindowTest::cleanup()
{
    // A row that turned decimal mode on would otherwise change the hex texts the next test
    // expects.
    Utils::Base::decimalMode = false;
    // barColumnStaysEmpty loads this database. Unloading it here and not there also works when
    // that test stops at a failed check.
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

void DataWindowTest::columnTitles()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    QCOMPARE(window.table()->columnCount(), 5);
    QStringList titles;
    for (int column = 0; column < 5; ++column)
        titles << window.table()->horizontalHeaderItem(column)->text();
    QCOMPARE(titles, (QStringList{"Name", "Value", "Unit", "Raw Value", "Bar"}));
    QCOMPARE(window.table()->objectName(), QStringLiteral("tableWidget"));
}

// The number is cut to an integer towards zero and then written in hex or decimal: 12.9 becomes
// 12, which is 0x0C. Hex texts are padded to two, four, eight or sixteen digits, so 255 gets two
// and 256 gets four.
void DataWindowTest::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.9 hex") << 12.9 << false << "0x0C";
    QTest::newRow("12.9 decimal") << 12.9 << true << "12";
    QTest::newRow("300") << 300.0 << false << "0x012C";
    QTest::newRow("255") << 255.0 << false << "0xFF";
    QTest::newRow("256") << 256.0 << false << "0x0100";
    // 2^32 needs nine hex digits, so the text goes straight to sixteen, while the number one below
    // it still fits eight.
    QTest::newRow("2^32") << 4294967296.0 << false << "0x0000000100000000";
    QTest::newRow("below 2^32") << 4294967295.0 << false << "0xFFFFFFFF";
    // -1.5 is cut to -1, whose 64-bit two's complement has all bits set.
    QTest::newRow("-1.5 wraps") << -1.5 << false << "0xFFFFFFFFFFFFFFFF";
    // 2^63 is one above the largest signed 64-bit number but fits an unsigned one, so neither the
    // hex nor the decimal text may turn it negative.
    QTest::newRow("2^63 top bit") << 9223372036854775808.0 << false << "0x8000000000000000";
    QTest::newRow("2^63 decimal") << 9223372036854775808.0 << true << "9223372036854775808";
    QTest::newRow("NaN") << std::nan("") << false << "0x00";
    // Casting a double that is out of range to an integer is undefined in C++, so the limits have
    // to be applied before a cast. 1e30 ends at 2^64 - 1 and -1e30 at -2^63, whose bit pattern is
    // a one followed by 63 zeros.
    QTest::newRow("huge saturates") << 1e30 << false << "0xFFFFFFFFFFFFFFFF";
    QTest::newRow("very negative saturates") << -1e30 << false << "0x8000000000000000";
}

void DataWindowTest::numberText()
{
    QFETCH(double, value);
    QFETCH(bool, decimal);
    QFETCH(QString, text);
    // Set before the call, because numberText takes the mode from the global and not as an
    // argument.
    Utils::Base::decimalMode = decimal;
    QCOMPARE(DataWindow::numberText(value), text);
}

// The unit text decides where it is shown. An ordinary unit fills the unit cell, while Valid,
// Invalid and an empty one become a dash. True or false replaces the number in the value cell and
// leaves the unit cell as the frame before left it.
void DataWindowTest::valueCells_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unitCell");
    QTest::newRow("plain unit") << "km/h" << "0x0C" << "km/h";
    QTest::newRow("Valid reads as no unit") << "Valid" << "0x0C" << "-";
    QTest::newRow("Invalid reads as no unit") << "Invalid" << "0x0C" << "-";
    QTest::newRow("empty unit") << "" << "0x0C" << "-";
    QTest::newRow("True shows in the value column") << "True" << "True" << "old";
    QTest::newRow("false shows in the value column") << "false" << "false" << "old";
}

void DataWindowTest::valueCells()
{
    QFETCH(QString, unit);
    QFETCH(QString, value);
    QFETCH(QString, unitCell);
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    // Puts old into the unit cell, so that a unit cell left alone by the next frame can be told
    // from one that was cleared.
    window.appendFrame(frameWith(QStringLiteral("S"), 1.0, 1.0, QStringLiteral("old")));
    // 12.9 gives 0x0C in the value column and 300 gives 0x012C in the raw column. The raw text
    // must not depend on the unit, also when the value cell reads True.
    window.appendFrame(frameWith(QStringLiteral("S"), 12.9, 300.0, unit));
    QCOMPARE(cell(window, 0, DataWindow::ValueColumn), value);
    QCOMPARE(cell(window, 0, DataWindow::UnitColumn), unitCell);
    QCOMPARE(cell(window, 0, DataWindow::RawColumn), QStringLiteral("0x012C"));
}

// In decimal mode the decoded text wins over the number, so 12.9 stays 12.9 although numberText
// would cut it to 12. In hex mode the integer is shown, 0x0C. With no decoded text the number
// itself is written in full, 0.25.
void DataWindowTest::valueTextAsInTheTrace_data()
{
    QTest::addColumn<double>("phy");
    QTest::addColumn<QString>("valueText");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("shown");
    QTest::newRow("4.8 bar is not 4") << 4.8 << "4.8" << "" << true << "4.8";
    QTest::newRow("12.9 decimal") << 12.9 << "12.9" << "" << true << "12.9";
    QTest::newRow("12.9 hex keeps the integer") << 12.9 << "12.9" << "" << false << "0x0C";
    QTest::newRow("negative decimal") << -40.5 << "-40.5" << "" << true << "-40.5";
    QTest::newRow("a value description") << 2.0 << "Running" << "Running" << true << "Running";
    QTest::newRow("no decoded text") << 0.25 << "" << "" << true << "0.25";
}

// In decimal mode the value column reads like the value of the trace's
// signal rows, which show the decoded text.
void DataWindowTest::valueTextAsInTheTrace()
{
    QFETCH(double, phy);
    QFETCH(QString, valueText);
    QFETCH(QString, description);
    QFETCH(bool, decimal);
    QFETCH(QString, shown);
    Utils::Base::decimalMode = decimal;
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("OilPressure"), QString());
    FrameDataWrapper frame = frameWith(QStringLiteral("OilPressure"), phy, 120.0, QStringLiteral("bar"));
    // The reference edits the entry inside the frame's own data, so both texts have to be set
    // before appendFrame reads them.
    DecodedSignalEntry &entry = frame.data->signalValues[QStringLiteral("OilPressure")];
    entry.setValueText(valueText);
    entry.setDescription(description);
    window.appendFrame(frame);
    QCOMPARE(cell(window, 0, DataWindow::ValueColumn), shown);
    QCOMPARE(cell(window, 0, DataWindow::UnitColumn), QStringLiteral("bar"));
    // The raw column follows the number format and ignores the decoded text: 120 is 0x78 in hex.
    QCOMPARE(cell(window, 0, DataWindow::RawColumn), decimal ? QStringLiteral("120") : QStringLiteral("0x78"));

    // With CORVANE_SCREENSHOT_DIR set, the window is saved there as seen.
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // One row is picked so that a run writes one picture and later rows do not overwrite it.
    if (!folder.isEmpty() && QByteArray(QTest::currentDataTag()) == "4.8 bar is not 4") {
        window.resize(640, 160);
        window.show();
        // The window has to be exposed before it is grabbed, so that the picture shows it laid
        // out. Saving fails if the folder does not exist.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.grab().save(QDir(folder).filePath(QStringLiteral("data-window.png"))));
    }
}

// The table must keep its items and change their text: pointers taken after the first frame still
// have to be the cells' items after 48 more.
void DataWindowTest::rowsUpdateInPlace()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    window.appendFrame(frameWith(QStringLiteral("S"), 1.0, 1.0, QStringLiteral("V")));
    const QTableWidgetItem *value = window.table()->item(0, DataWindow::ValueColumn);
    const QTableWidgetItem *raw = window.table()->item(0, DataWindow::RawColumn);
    for (int n = 2; n < 50; ++n)
        window.appendFrame(frameWith(QStringLiteral("S"), n, n, QStringLiteral("V")));
    // Compared before value is read below. QCOMPARE leaves the test on a difference, so text() is
    // not called on an item that the table has replaced and deleted.
    QCOMPARE(window.table()->item(0, DataWindow::ValueColumn), value);
    QCOMPARE(window.table()->item(0, DataWindow::RawColumn), raw);
    // The last frame carried 49, which is 0x31.
    QCOMPARE(value->text(), QStringLiteral("0x31"));
    QCOMPARE(window.table()->rowCount(), 1);
}

// The cells change without a notice each; the table is still repainted
// after a frame changed what it shows.
void DataWindowTest::changedValueIsRepainted()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    window.resize(500, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.appendFrame(frameWith(QStringLiteral("S"), 1.0, 1.0, QStringLiteral("V")));
    // Handles the events left over from the first frame before the filter is installed, so that
    // those paints are not counted.
    QCoreApplication::processEvents();

    // Has no signals or slots of its own and therefore needs no Q_OBJECT. It is created after the
    // window and so destroyed before it, which also removes the filter.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // False lets the event go on to the viewport, which still paints itself.
            return false;
        }
    } counter;
    // A table paints its cells on the viewport, so a filter on the table itself would miss these
    // events.
    window.table()->viewport()->installEventFilter(&counter);
    window.appendFrame(frameWith(QStringLiteral("S"), 2.0, 2.0, QStringLiteral("V")));
    // The repaint comes through the event loop, which this check keeps running until a paint is
    // seen or the time is up.
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, kTryTimeoutMs);
    QCOMPARE(cell(window, 0, DataWindow::ValueColumn), QStringLiteral("0x02"));
}

// A batch ends with the same cells as its frames one by one: the newest
// value of each signal, whichever frame carried it.
void DataWindowTest::batchShowsNewestValues()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    window.addSignal(QStringLiteral("T"), QString());
    // S comes twice with T in between, so the newest S is in the third frame and the newest T in
    // the second: the cells must read 2 and 7. U has no row and must not get one.
    FrameBatch batch;
    batch << frameWith(QStringLiteral("S"), 1, 1, QStringLiteral("V"))
          << frameWith(QStringLiteral("T"), 7, 7, QStringLiteral("A"))
          << frameWith(QStringLiteral("S"), 2, 2, QStringLiteral("V"))
          << frameWith(QStringLiteral("U"), 9, 9, QStringLiteral("V"));
    window.appendFrames(batch);
    QCOMPARE(cell(window, 0, DataWindow::ValueColumn), QStringLiteral("0x02"));
    QCOMPARE(cell(window, 1, DataWindow::ValueColumn), QStringLiteral("0x07"));
    QCOMPARE(cell(window, 1, DataWindow::UnitColumn), QStringLiteral("A"));
    QCOMPARE(window.table()->rowCount(), 2);
}

void DataWindowTest::valuesWhateverTabIsShown_data()
{
    QTest::addColumn<int>("shownInterface");
    QTest::newRow("own interface shown") << int(BusCan1);
    QTest::newRow("mixed bus shown") << int(BusAll);
    QTest::newRow("LIN 1 shown") << int(BusLin1);
}

// The keys are the window's own: a CAN 1 window keeps its values, one frame
// at a time or in batches, whichever interface the main window shows.
void DataWindowTest::valuesWhateverTabIsShown()
{
    QFETCH(int, shownInterface);
    IProject project(nullptr, QString());
    // Set before the window is made, so the other interface is current both while the window is
    // built and when the frames arrive.
    project.setCurrentInterface(shownInterface);
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    window.appendFrame(frameWith(QStringLiteral("S"), 3, 3, QStringLiteral("V")));
    QCOMPARE(cell(window, 0, DataWindow::ValueColumn), QStringLiteral("0x03"));
    // The batch carries a new value, because a cell still showing 3 would mean that the batch was
    // dropped.
    window.appendFrames(FrameBatch{frameWith(QStringLiteral("S"), 4, 4, QStringLiteral("V"))});
    QCOMPARE(cell(window, 0, DataWindow::ValueColumn), QStringLiteral("0x04"));
}

void DataWindowTest::unknownKeyIgnored()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    // Names are compared with their case: s is not S, so the frame finds no row.
    window.appendFrame(frameWith(QStringLiteral("s"), 1.0, 1.0, QStringLiteral("V")));
    QCOMPARE(window.table()->rowCount(), 1);
    // The item itself must be missing, which shows that nothing was written to the cell, not even
    // an empty text.
    QVERIFY(!window.table()->item(0, DataWindow::ValueColumn));
}

// A second call with a listed name changes nothing, whatever its second argument, while speed
// differs from Speed by case and gets a row of its own.
void DataWindowTest::addSignalKeepsOneRowPerName()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("Speed"), QString());
    window.addSignal(QStringLiteral("Speed"), QStringLiteral("ignored"));
    window.addSignal(QStringLiteral("speed"), QString());
    QCOMPARE(names(window), (QStringList{"Speed", "speed"}));
}

void DataWindowTest::restoreListsOnlyListedSignals()
{
    IProject project(nullptr, QString());
    // child() makes a node that is not there yet, so this builds the entries a saved project would
    // hold. They must exist before the window does.
    ProjectStoreNode *node =
        project.projectStore()->root()->child(QStringLiteral("DataWindows"))->child(kTitle);
    // Of these values only 1 lists a signal, so B with 0 and D with yes stay out. The rows come in
    // name order, A before C, although C was written first.
    node->child(QStringLiteral("C"))->setValue(QStringLiteral("1"));
    node->child(QStringLiteral("A"))->setValue(QStringLiteral("1"));
    node->child(QStringLiteral("B"))->setValue(QStringLiteral("0"));
    node->child(QStringLiteral("D"))->setValue(QStringLiteral("yes"));
    DataWindow window(&project, BusCan1, kTitle);
    QCOMPARE(names(window), (QStringList{"A", "C"}));
}

void DataWindowTest::pickerAddsAndStores()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    XDialogDbcSignalSelect picker(&project);
    picker.setSelectedSignal(QStringLiteral("Speed"), 0x123, FibexFrameKey(), BusCan1);
    // The second round picks the same signal again and must leave the single row and the stored 1
    // as they are.
    for (int n = 0; n < 2; ++n) {
        acceptSoon(&picker);
        window.addSignalFromPicker(&picker);
    }
    QCOMPARE(names(window), QStringList{"Speed"});
    QCOMPARE(window.configNode()->child(QStringLiteral("Speed"))->value, QStringLiteral("1"));
}

void DataWindowTest::pickerCancelledOrEmptyAddsNothing()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    XDialogDbcSignalSelect picker(&project);
    picker.setSelectedSignal(QStringLiteral("Speed"), 0x123, FibexFrameKey(), BusCan1);
    // The picker still holds Speed when it is cancelled, so the dialog's result and not its
    // selection has to keep the signal out.
    QTimer::singleShot(0, &picker, &QDialog::reject);
    window.addSignalFromPicker(&picker);

    // Now the dialog is accepted with nothing selected, which must not make a row or a node
    // without a name.
    picker.clearSelection();
    acceptSoon(&picker);
    window.addSignalFromPicker(&picker);

    QCOMPARE(window.table()->rowCount(), 0);
    QVERIFY(window.configNode()->children().isEmpty());
}

void DataWindowTest::removeSignal()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    XDialogDbcSignalSelect picker(&project);
    // Added through the picker because that path also writes the signals to the project. addSignal
    // alone leaves the node empty, as removeWithoutCurrentRowDoesNothing shows.
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")}) {
        picker.setSelectedSignal(name, 1, FibexFrameKey(), BusCan1);
        acceptSoon(&picker);
        window.addSignalFromPicker(&picker);
    }
    // onRemoveSignal works on the table's current row, so this chooses A.
    window.table()->setCurrentCell(0, 0);
    window.onRemoveSignal();
    QCOMPARE(names(window), QStringList{"B"});
    // A removed signal keeps its entry with the value 0, which the constructor reads as not
    // listed.
    QCOMPARE(window.configNode()->child(QStringLiteral("A"))->value, QStringLiteral("0"));
    QCOMPARE(window.configNode()->child(QStringLiteral("B"))->value, QStringLiteral("1"));

    // Values still reach the row that moved up.
    window.appendFrame(frameWith(QStringLiteral("B"), 7.0, 7.0, QStringLiteral("V")));
    QCOMPARE(cell(window, 0, DataWindow::ValueColumn), QStringLiteral("0x07"));

    // Adding A again turns its stored 0 back into 1 and puts its row at the end, not in its old
    // place.
    picker.setSelectedSignal(QStringLiteral("A"), 1, FibexFrameKey(), BusCan1);
    acceptSoon(&picker);
    window.addSignalFromPicker(&picker);
    QCOMPARE(names(window), (QStringList{"B", "A"}));
    QCOMPARE(window.configNode()->child(QStringLiteral("A"))->value, QStringLiteral("1"));

    // The last row goes first, so that B is still in row 0 for the next removal.
    window.table()->setCurrentCell(1, 0);
    window.onRemoveSignal();
    window.table()->setCurrentCell(0, 0);
    window.onRemoveSignal();
    QCOMPARE(window.table()->rowCount(), 0);
    // The entries of A and B both remain, though no row is left.
    QCOMPARE(window.configNode()->children().size(), 2);
}

void DataWindowTest::removeWithoutCurrentRowDoesNothing()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("A"), QString());
    // This leaves the table without a current cell, so the removal has no row to work on.
    window.table()->setCurrentCell(-1, -1);
    window.onRemoveSignal();
    QCOMPARE(names(window), QStringList{"A"});
    QVERIFY(window.configNode()->children().isEmpty());
}

void DataWindowTest::removeActionNeedsCell()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.resize(600, 300);
    window.addSignal(QStringLiteral("A"), QString());
    const QRect first = window.table()->visualItemRect(window.table()->item(0, 0));

    window.customMenuRequested(first.center());
    QVERIFY(window.removeAction()->isEnabled());
    window.menu()->hide();

    // The table has one row, so there is no cell 40 pixels below it. Adding must still be possible
    // there.
    window.customMenuRequested(QPoint(first.center().x(), first.bottom() + 40));
    QVERIFY(!window.removeAction()->isEnabled());
    QVERIFY(window.addAction()->isEnabled());
    window.menu()->hide();
}

// The "Bar" column is there and stays empty, also for a signal whose
// database gives it a range.
void DataWindowTest::barColumnStaysEmpty()
{
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("graphicwindow.dbc")),
                                         BusCan1);
    // If the file had not loaded, Speed would have no range and the check of the empty column
    // would prove little.
    QVERIFY(DataBaseManager::instance()->dbcNetwork(BusCan1));
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("Speed"), QString());
    window.addSignal(QStringLiteral("Unknown"), QString());
    window.appendFrame(frameWith(QStringLiteral("Speed"), 655.35, 6553.5, QStringLiteral("km/h")));
    window.appendFrame(frameWith(QStringLiteral("Unknown"), 10.0, 10.0, QString()));
    window.appendFrame(frameWith(QStringLiteral("Unknown"), 30.0, 30.0, QString()));
    QCOMPARE(window.table()->horizontalHeaderItem(DataWindow::BarColumn)->text(), QStringLiteral("Bar"));
    for (int row = 0; row < 2; ++row) {
        QVERIFY(!cell(window, row, DataWindow::ValueColumn).isEmpty());
        const QTableWidgetItem *bar = window.table()->item(row, DataWindow::BarColumn);
        // A cell without an item passes, and so does one with an empty text and no user data. The
        // delegate is checked as well, since it could paint a bar without either.
        QVERIFY2(!bar || (bar->text().isEmpty() && !bar->data(Qt::UserRole).isValid()), qPrintable(QString::number(row)));
    }
    QVERIFY(!window.table()->itemDelegateForColumn(DataWindow::BarColumn));
}

// A deleted window's entry goes whole: an empty entry left behind would be
// a kept window without signals when the project is opened again.
void DataWindowTest::removeConfigClearsKeys()
{
    IProject project(nullptr, QString());
    DataWindow window(&project, BusCan1, kTitle);
    window.configNode()->child(QStringLiteral("A"))->setValue(QStringLiteral("1"));
    window.removeConfig();
    // Looked up in children(), because child() would make the missing node anew.
    QVERIFY(!project.projectStore()->root()->child(QStringLiteral("DataWindows"))->children().contains(kTitle));
    // The window must let go of its pointer too, or it would keep pointing at the removed node.
    QVERIFY(!window.configNode());
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
CORVANE_TEST_CLASS(DataWindowTest);
#include "tst_datawindow.moc"
