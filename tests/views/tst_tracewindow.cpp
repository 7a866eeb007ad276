/*
 * Drives a whole trace window as a user would and checks what it shows, stores and logs. Frames
 * handed to the window wait there until refreshTick, which turns them into rows, counts and the
 * status line, so most tests feed, tick and then look. Settings go in through the project store,
 * either before the window is built or before the frames that they affect. File choices, error
 * messages and menus are answered by callbacks or helpers that have to be in place before the
 * action is triggered, because a menu or dialog blocks the call that opens it.
 */
#include "filesizelimit.h"
#include "modalanswerer.h"
#include "testregistry.h"
#include "tracetestframes.h"

#include <settings/appconfig.h>
#include <device/xbusframe.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <views/tracemodel.h>
#include <views/traceview.h>
#include <views/tracewindow.h>
#include <views/tvfilter.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <climits>
#include <functional>
#include <memory>

using TraceTest::bytes;

namespace {

// Besides being the title, this names the window's node under TraceWindows in the project store;
// loadStoredFilter fills that node before it builds a window.
const QString kTitle = QStringLiteral("Network_1@0");

// A project with one trace window on it. The window keeps working with the project it was given,
// so the destructor's body deletes it before the project member goes.
struct Fixture
{
    // Members are initialised in the order of their declaration, so project has to stay declared
    // above window, which receives its address.
    explicit Fixture(int interfaceIndex = BusCan1, const QString &path = QString())
        : project(nullptr, path), window(new TraceWindow(&project, interfaceIndex, kTitle))
    {
    }
    ~Fixture() { delete window; }

    TraceModel *model() const { return window->traceModel(); }
    QTableWidget *table() const { return window->analysisTable(); }
    // Feeds CAN 1 frames with times 0, 1, 2 and so on, whatever interface the fixture was built
    // for. They make no rows until the next tick.
    void feed(quint32 id, int payload, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            window->appendFrame(TraceTest::frame(BusCan1, id, bytes(payload), i));
    }

    IProject project;
    TraceWindow *window;
};

// The model's column of a header text; the columns differ by bus.
int columnOf(const TraceModel *model, const QString &header)
{
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == header)
            return c;
    }
    // A header that is not there gives -1 and with it an invalid index, so a comparison on its
    // text fails instead of reading another column.
    return -1;
}

// Gives a braced list its element type, which QCOMPARE and the test data need: they have to see
// the same QList type on both sides.
QList<quint64> ids(std::initializer_list<quint64> list)
{
    return QList<quint64>(list);
}

// Chooses an entry of the next popup menu as a user would, after running
// `meanwhile` while the menu is open, as a tick in the menu's own event
// loop would. A menu still open a generous while later is closed, so that
// a failing test ends.
class MenuAnswerer : public QObject
{
public:
    // Polling starts at construction, so the object has to exist before the menu is requested.
    // That request blocks in the menu's own event loop, and this timer is what still runs there.
    MenuAnswerer(const QString &choice, std::function<void()> meanwhile)
        : m_choice(choice)
        , m_meanwhile(std::move(meanwhile))
    {
        // The pointer-to-member form of connect needs no Q_OBJECT in the receiver, and this class
        // declares none.
        connect(&m_timer, &QTimer::timeout, this, &MenuAnswerer::poll);
        m_timer.start(10);
        m_since.start();
    }

    // Set only once an entry with the wanted text was found and activated. Tests check it, since a
    // menu that was closed without a choice would otherwise look like an answered one.
    bool chose = false;

private:
    void poll()
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // The menu was answered but is still open, or another one is. The time counts from
        // construction, not from the answer.
        if (m_answered) {
            if (m_since.elapsed() > kTryTimeoutMs)
                menu->close();
            return;
        }
        // Set before the callback runs: if that processes events, the timer may call poll again,
        // which must not answer a second time.
        m_answered = true;
        m_meanwhile();
        for (QAction *action : menu->actions()) {
            // The text is compared with its ampersand, as the action holds it, so callers pass
            // "&Copy Text" and not "Copy Text".
            if (action->text() == m_choice) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                chose = true;
                return;
            }
        }
        // No entry fits: closing the menu lets the blocked test go on, and chose stays false to
        // make it fail.
        menu->close();
    }

    QString m_choice;
    std::function<void()> m_meanwhile;
    QTimer m_timer;
    QElapsedTimer m_since;
    bool m_answered = false;
};

} // namespace

// No test hands its window on to another. The application-wide log folder and the current
// directory do outlive a test, so those that change them put them back before their checks,
// because a failing check leaves the function at once.
class TraceWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void errorRowIsMarkedOnScreen();
    void flowingTraceOnScreen();
    void toolBar();
    void statusLine_data();
    void statusLine();
    void statusEmptyUntilFirstTick();
    void overloadedTickSkipsOldRows();
    void displayModes();
    void pausedViewKeepsCounting();
    void clearAndProjectStart();
    void analysisTable();
    void analysisRowHidesKey_data();
    void analysisRowHidesKey();
    void headerCheckBoxTogglesAll();
    void contextMenuAddsToFilter_data();
    void contextMenuAddsToFilter();
    void rowMenuActsOnTheKeyClickedWhateverTheTickRebuilt_data();
    void rowMenuActsOnTheKeyClickedWhateverTheTickRebuilt();
    void traceMenuCopiesTheSelectionAsClicked_data();
    void traceMenuCopiesTheSelectionAsClicked();
    void search();
    void sidePane();
    void filterSurvivesSaveAndReopen();
    void loadStoredFilter_data();
    void loadStoredFilter();
    void writeSettingsOfUntouchedFilter();
    void logLimits_data();
    void logLimits();
    void logFileFilter_data();
    void logFileFilter();
    void proposedLogName();
    void logging_data();
    void logging();
    void loggingThatFailsLaterSwitchesOff();
    void limitsThatAreNoNumbersRefuseTheLog();
    void proposedLogNamesDiffer();
    void firstLogIsProposedBesideTheProject_data();
    void firstLogIsProposedBesideTheProject();
    void loggingSavesUnderTheFiltersEnding_data();
    void loggingSavesUnderTheFiltersEnding();
    void bufferSavesUnderTheFiltersEnding_data();
    void bufferSavesUnderTheFiltersEnding();
};

// What the user sees: the error frame's row carries the red error icon, the
// other rows do not. With CORVANE_SCREENSHOT_DIR set the window is saved
// there as a picture.
void TraceWindowTest::errorRowIsMarkedOnScreen()
{
    Fixture f;
    f.window->resize(1000, 360);
    FrameDataWrapper decoded = TraceTest::frame(BusCan1, 0x100, bytes(8), 10);
    TraceTest::addSignals(decoded, {QStringLiteral("EngineSpeed"), QStringLiteral("OilPressure")});
    decoded.data->signalValues[QStringLiteral("OilPressure")].setValueText(QStringLiteral("4.8"));
    decoded.data->signalValues[QStringLiteral("OilPressure")].setUnit(QStringLiteral("bar"));
    f.window->appendFrame(decoded);
    f.window->appendFrame(TraceTest::frame(BusCan1, 0x200, bytes(4), 20));
    f.window->appendFrame(TraceTest::frame(BusCan1, 0x7FF, QByteArray(), 30, true, QStringLiteral("Bit Error")));
    // No tick is called by hand here: the wait runs the event loop until the window has taken in
    // its three frames by itself.
    QTRY_COMPARE_WITH_TIMEOUT(f.model()->rowCount(), 3, kTryTimeoutMs);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    TraceView *view = f.window->traceView();
    view->expand(f.model()->index(0, 0));

    // Counts the red pixels at the left end of a row's first cell. The scan is about as wide as
    // the row is high, which covers the icon and little of the text after it.
    auto redPixels = [&](int row) {
        const QRect cell = view->visualRect(f.model()->index(row, 0));
        const QImage shot = view->viewport()->grab(cell).toImage();
        int red = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < qMin(shot.width(), cell.height() + 4); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Strong red with little green and blue: white, grey and black pixels fail the
                // test, because their three parts are about equal.
                if (c.red() > 170 && c.green() < 110 && c.blue() < 110)
                    ++red;
            }
        }
        return red;
    };
    // Rows 0 to 2 of the frame are its raw data and two signals.
    QCOMPARE(f.model()->rowCount(f.model()->index(0, 0)), 3);
    // A threshold instead of an exact number, since the drawn size and smoothing of the icon may
    // differ between platforms.
    QVERIFY(redPixels(2) > 10);
    QCOMPARE(redPixels(0), 0);
    QCOMPARE(redPixels(1), 0);

    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(f.window->grab().save(QDir(folder).filePath(QStringLiteral("trace-window.png"))));
}

// What the user sees while frames flow: the newest row at the bottom, and a
// frame the user opened staying open, with its rows under it, while older
// rows drop off the top. With CORVANE_SCREENSHOT_DIR set the window is saved.
void TraceWindowTest::flowingTraceOnScreen()
{
    Fixture f;
    f.project.projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("300"));
    f.window->resize(1000, 420);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    // Runs on from tick to tick, so every frame has a time of its own and the opened row can be
    // recognised by it later.
    qint64 time = 0;
    auto tick = [&](int frames) {
        FrameBatch batch;
        for (int i = 0; i < frames; ++i, ++time) {
            FrameDataWrapper decoded =
                TraceTest::frame(BusCan1, 0x100 + quint32(time % 5), bytes(8), time);
            TraceTest::addSignals(decoded, {QStringLiteral("EngineSpeed"), QStringLiteral("Torque")});
            batch.append(decoded);
        }
        f.window->appendFrames(batch);
        f.window->refreshTick();
    };
    // Five ticks of 60 frames fill the limit of 300 exactly, so from here on each new frame pushes
    // out an old row.
    for (int i = 0; i < 5; ++i)
        tick(60);
    TraceView *view = f.window->traceView();
    // Row 297 of 300: near enough to the bottom to stay in view after four more rows have come in.
    const QModelIndex opened = f.model()->index(f.model()->rowCount() - 3, 0);
    const QString openedTime = opened.data().toString();
    view->expand(opened);
    tick(4); // four rows drop off the top
    // Lets the view do its pending layout and scrolling before positions on screen are read.
    QCoreApplication::processEvents();

    QCOMPARE(f.model()->rowCount(), 300);
    // The opened row was 297, and four rows have dropped off above it, so it is now 293, that is
    // 300 - 7.
    const QModelIndex stillOpen = f.model()->index(300 - 7, 0);
    QCOMPARE(stillOpen.data().toString(), openedTime);
    QVERIFY(view->isExpanded(stillOpen));
    const QRect area = view->viewport()->rect();
    // The newest row lies wholly inside the viewport, so the view has followed the frames down
    // although a row above is expanded.
    QVERIFY(area.contains(view->visualRect(f.model()->index(299, 0))));
    QVERIFY(area.contains(view->visualRect(f.model()->index(2, 0, stillOpen)))); // a signal row

    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(f.window->grab().save(QDir(folder).filePath(QStringLiteral("trace-window-flowing.png"))));
}

void TraceWindowTest::toolBar()
{
    Fixture f;
    QStringList texts;
    QList<bool> checkable;
    for (QAction *action : f.window->toolBarActions()) {
        texts << action->text();
        checkable << action->isCheckable();
        QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
    }
    // Texts and checkable flags are compared in tool bar order, so moving an action breaks this
    // test as much as renaming one.
    QCOMPARE(texts, QStringList({"Predefined Filter", "Analisys Filter", "Toggle Display Mode",
                                 "Toggle Time Absolute/Relative", "Clear Frames",
                                 "Update Pause/Resume", "Search Prev", "Search Next",
                                 "Log Messages to File"}));
    // Checkable are the four that switch a state: display mode, time, pause and log. The others
    // act once per click.
    QCOMPARE(checkable, QList<bool>({false, false, true, true, false, true, false, false, true}));
    QCOMPARE(f.window->kind(), int(MdiWindow::TraceKind));
    QCOMPARE(f.window->windowTitle(), kTitle);
}

void TraceWindowTest::statusLine_data()
{
    QTest::addColumn<QList<int>>("idsOfFrames");
    QTest::addColumn<int>("payload");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("framesUpdated");
    // FC counts different identifiers, not frames: ten frames of one identifier give 1. TC follows
    // the payload, at 32 bytes per 1.0 in these rows: 160 bytes give 5.0, and the 48 bytes of the
    // next row give 1.5.
    QTest::newRow("ten 16-byte frames, one id")
        << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1} << 16 << "FC: 1, TC: 5.0 Kbps" << 10;
    QTest::newRow("three ids twice, 8 bytes")
        << QList<int>{1, 2, 3, 1, 2, 3} << 8 << "FC: 3, TC: 1.5 Kbps" << 6;
    // -1 stands for no framesUpdated signal at all, which is not the same as a signal that carries
    // 0. The status line is still written.
    QTest::newRow("no frames") << QList<int>{} << 8 << "FC: 0, TC: 0.0 Kbps" << -1;
}

void TraceWindowTest::statusLine()
{
    QFETCH(QList<int>, idsOfFrames);
    QFETCH(int, payload);
    QFETCH(QString, status);
    QFETCH(int, framesUpdated);
    Fixture f;
    QSignalSpy spy(f.window, &TraceWindow::framesUpdated);
    for (int id : idsOfFrames)
        f.feed(quint32(id), payload);
    f.window->refreshTick();
    QCOMPARE(f.window->statusLabel()->text(), status);
    if (framesUpdated < 0) {
        QCOMPARE(spy.count(), 0);
    } else {
        // One signal for the whole tick, carrying the number of frames taken in and not the number
        // of identifiers.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), framesUpdated);
    }
    // The next tick counts only its own bytes; the keys stay.
    f.window->refreshTick();
    QVERIFY(f.window->statusLabel()->text().endsWith(QLatin1String("TC: 0.0 Kbps")));
}

// A tick that takes in more frames than the trace keeps makes rows only for
// the newest; the older ones still count, and the status line says so.
void TraceWindowTest::overloadedTickSkipsOldRows()
{
    Fixture f;
    f.project.projectStore()->root()->child(QStringLiteral("Global"))
        ->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("5"));
    FrameBatch batch;
    // Eight frames alternate between two identifiers, four each. With a limit of 5 the oldest
    // three, frames 0 to 2, get no row.
    for (int i = 0; i < 8; ++i)
        batch.append(TraceTest::frame(BusCan1, 0x100 + quint32(i % 2), bytes(8), i));
    f.window->appendFrames(batch);
    f.window->refreshTick();
    QCOMPARE(f.model()->rowCount(), 5);
    // Both counts are the full 4, although three of the eight frames have no row.
    QCOMPARE(f.model()->frameInfos().value(0x100).count, 4);
    QCOMPARE(f.model()->frameInfos().value(0x101).count, 4);
    QCOMPARE(f.window->rowsNotShown(), quint64(3));
    // The rate covers all eight frames too: 64 bytes give 2.0, where the five rows alone would
    // give less.
    QCOMPARE(f.window->statusLabel()->text(), QStringLiteral("FC: 2, TC: 2.0 Kbps, 3 rows not shown"));
    // The rows are the newest five frames.
    QCOMPARE(f.model()->index(0, 0).data().toString(), QStringLiteral("0.003"));

    // Clearing also resets the number of rows not shown, so the next status line loses that part.
    f.window->on_actionClear_triggered();
    f.window->refreshTick();
    QCOMPARE(f.window->statusLabel()->text(), QStringLiteral("FC: 0, TC: 0.0 Kbps"));
}

void TraceWindowTest::statusEmptyUntilFirstTick()
{
    Fixture f;
    f.feed(0x100, 8);
    // The frame is in the window, but nothing here runs the event loop or calls the tick, so the
    // label has not been written yet.
    QVERIFY(f.window->statusLabel()->text().isEmpty());
}

void TraceWindowTest::displayModes()
{
    Fixture f;
    f.feed(0x100, 8, 3);
    f.feed(0x200, 8, 2);
    f.window->refreshTick();
    QCOMPARE(f.model()->rowCount(), 5);
    QCOMPARE(f.model()->index(4, columnOf(f.model(), QStringLiteral("ID"))).data().toString(), hexNumberString(0x200));

    // Each mode keeps its own rows; new frames go to the current one.
    f.window->on_actionToggleDisplay_triggered();
    QVERIFY(f.model()->byIdMode());
    // The five frames taken in before the switch are not carried over: this mode starts without
    // rows and fills from new frames.
    QCOMPARE(f.model()->rowCount(), 0);
    f.feed(0x300, 8, 2);
    f.feed(0x100, 8, 1);
    f.window->refreshTick();
    QCOMPARE(f.model()->rowCount(), 2);
    // 0x300 is 768 in decimal. It stands above 0x100 because it arrived first; rows by identifier
    // keep the order of arrival, unlike the analysis table, which sorts by key.
    QCOMPARE(f.model()->index(0, columnOf(f.model(), QStringLiteral("Name"))).data().toString(),
             QStringLiteral("Msg_768"));

    f.window->on_actionToggleDisplay_triggered();
    // Back to the five old rows. The three frames that came in the other mode have not been added
    // to them.
    QCOMPARE(f.model()->rowCount(), 5);
}

void TraceWindowTest::pausedViewKeepsCounting()
{
    Fixture f;
    f.feed(0x100, 8);
    f.window->refreshTick();
    // setChecked does not emit triggered, so the test sets the state first and then calls the
    // slot, as a click would do in one go.
    f.window->pauseAction()->setChecked(true);
    f.window->on_actionUpdatePause_triggered();
    QVERIFY(!f.window->traceView()->updating());
    f.feed(0x100, 8, 4);
    f.window->refreshTick();
    // The row count stays at 1 while the identifier's count goes on to 5, in the model and in the
    // table alike.
    QCOMPARE(f.model()->rowCount(), 1);
    QCOMPARE(f.model()->frameInfos().value(0x100).count, 5);
    QCOMPARE(f.table()->item(0, 2)->text(), QStringLiteral("5"));
    // The rate belongs to the last tick only: four frames of 8 bytes are 32 bytes, which gives
    // 1.0.
    QCOMPARE(f.window->statusLabel()->text(), QStringLiteral("FC: 1, TC: 1.0 Kbps"));
}

void TraceWindowTest::clearAndProjectStart()
{
    Fixture f;
    f.feed(0x100, 8, 3);
    f.window->refreshTick();
    f.window->pauseAction()->setChecked(true);
    f.window->on_actionUpdatePause_triggered();

    // Starting the project acts like the clear button on a paused window: the rows, counts and
    // table empty at once, without a tick, and both the view and the pause button return to
    // running.
    emit f.project.sigActionStart();
    QCOMPARE(f.model()->rowCount(), 0);
    QVERIFY(f.model()->frameInfos().isEmpty());
    QVERIFY(f.window->traceView()->updating());
    QVERIFY(!f.window->pauseAction()->isChecked());
    QCOMPARE(f.table()->rowCount(), 0);
    f.window->refreshTick();
    QCOMPARE(f.window->statusLabel()->text(), QStringLiteral("FC: 0, TC: 0.0 Kbps"));
}

void TraceWindowTest::analysisTable()
{
    Fixture f;
    f.feed(0x200, 8, 2);
    f.feed(0x100, 8, 1);
    f.window->refreshTick();
    QTableWidget *table = f.table();
    QCOMPARE(table->rowCount(), 2);
    // Ascending key order, whatever the order of arrival.
    QCOMPARE(table->item(0, 1)->text(), hexNumberString(0x100));
    QCOMPARE(table->item(1, 1)->text(), hexNumberString(0x200));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("1"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("2"));
    // A key seen for the first time starts out checked, that is, shown.
    QCOMPARE(table->item(0, 0)->checkState(), Qt::Checked);

    // Counts follow on the next tick without a rebuild of the rows.
    QTableWidgetItem *countCell = table->item(1, 2);
    f.feed(0x200, 8, 3);
    f.window->refreshTick();
    QCOMPARE(table->item(1, 2), countCell);
    QCOMPARE(countCell->text(), QStringLiteral("5"));
}

void TraceWindowTest::analysisRowHidesKey_data()
{
    QTest::addColumn<bool>("flexRay");
    QTest::newRow("CAN") << false;
    QTest::newRow("FlexRay") << true;
}

void TraceWindowTest::analysisRowHidesKey()
{
    QFETCH(bool, flexRay);
    Fixture f(flexRay ? BusFlexRay1 : BusCan1);
    if (flexRay) {
        // Two frames share identifier and both further numbers and so make one key; the third
        // differs and makes a second one. That gives the same 2 + 1 rows as the CAN case.
        f.window->appendFrame(TraceTest::flexRayFrame(0x21, 1, 4, bytes(8)));
        f.window->appendFrame(TraceTest::flexRayFrame(0x21, 1, 4, bytes(8)));
        f.window->appendFrame(TraceTest::flexRayFrame(0x22, 0, 1, bytes(8)));
    } else {
        f.feed(0x123, 8, 2);
        f.feed(0x124, 8, 1);
    }
    f.window->refreshTick();
    QCOMPARE(f.model()->rowCount(), 3);
    const QString expectedKey = flexRay ? QStringLiteral("0x21 [ 1, 4]") : hexNumberString(0x123);
    if (flexRay)
        QVERIFY2(f.table()->item(0, 1)->text().startsWith(hexNumberString(0x21)),
                 qPrintable(f.table()->item(0, 1)->text()));
    else
        QCOMPARE(f.table()->item(0, 1)->text(), expectedKey);

    // Changing the box acts on the trace at once, with no tick between. The two frames of the
    // first key go and one row is left.
    f.table()->item(0, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(f.model()->rowCount(), 1);
    // The rows were hidden and not dropped, so checking the box brings back all three.
    f.table()->item(0, 0)->setCheckState(Qt::Checked);
    QCOMPARE(f.model()->rowCount(), 3);
}

void TraceWindowTest::headerCheckBoxTogglesAll()
{
    Fixture f;
    f.feed(0x100, 8, 2);
    f.feed(0x200, 8, 1);
    f.window->refreshTick();
    // Calls the slot directly instead of clicking the header. Both sides have to follow: the trace
    // rows and the box of each table row, or the table would show a state that the trace does not
    // have.
    f.window->checkStatusAllSlots(false);
    QCOMPARE(f.model()->rowCount(), 0);
    for (int row = 0; row < f.table()->rowCount(); ++row)
        QCOMPARE(f.table()->item(row, 0)->checkState(), Qt::Unchecked);
    f.window->checkStatusAllSlots(true);
    QCOMPARE(f.model()->rowCount(), 3);
    for (int row = 0; row < f.table()->rowCount(); ++row)
        QCOMPARE(f.table()->item(row, 0)->checkState(), Qt::Checked);
}

void TraceWindowTest::contextMenuAddsToFilter_data()
{
    QTest::addColumn<bool>("include");
    QTest::addColumn<int>("shownRows");
    // In the exclude mode an include entry changes nothing.
    QTest::newRow("include") << true << 3;
    // Excluding 0x123 takes away its two rows and leaves the single one of 0x124.
    QTest::newRow("exclude") << false << 1;
}

void TraceWindowTest::contextMenuAddsToFilter()
{
    QFETCH(bool, include);
    QFETCH(int, shownRows);
    Fixture f;
    f.feed(0x123, 8, 2);
    f.feed(0x124, 8, 1);
    f.window->refreshTick();
    // Row 0 holds 0x123, since the table sorts by key. The new entry applies to the rows already
    // in the trace, not just to later frames.
    f.window->addRowToFilter(0, include);
    TVFilter *filter = f.model()->filter();
    QCOMPARE(include ? filter->includeList : filter->excludeList, ids({0x123}));
    QCOMPARE(f.model()->rowCount(), shownRows);
    // The table is rebuilt with the new verdicts.
    QCOMPARE(f.table()->item(0, 0)->checkState(), include ? Qt::Checked : Qt::Unchecked);
}

void TraceWindowTest::rowMenuActsOnTheKeyClickedWhateverTheTickRebuilt_data()
{
    QTest::addColumn<bool>("include");
    QTest::addColumn<bool>("byId");
    QTest::addColumn<bool>("flexRay");
    for (bool flexRay : {false, true}) {
        for (bool byId : {false, true}) {
            for (bool include : {true, false}) {
                // The tag is built from all three flags, so each of the eight combinations can be
                // told apart in a test report.
                QTest::addRow("%s, %s, %s", include ? "include" : "exclude",
                              byId ? "one row per identifier" : "chronological", flexRay ? "FlexRay" : "CAN")
                    << include << byId << flexRay;
            }
        }
    }
}

// Right-click the row of 0x300; while the menu is open the tick rebuilds
// the table with a lower identifier in that row. The entry chosen acts on
// 0x300, the row clicked.
void TraceWindowTest::rowMenuActsOnTheKeyClickedWhateverTheTickRebuilt()
{
    QFETCH(bool, include);
    QFETCH(bool, byId);
    QFETCH(bool, flexRay);
    Fixture f(flexRay ? BusFlexRay1 : BusCan1);
    // Stands in for the fixture's own feed, which makes CAN frames only.
    auto feed = [&](quint32 id) {
        f.window->appendFrame(flexRay ? TraceTest::flexRayFrame(id, 1, 4, bytes(8))
                                      : TraceTest::frame(BusCan1, id, bytes(8)));
    };
    // The newcomer has the lower identifier on either bus, so the sorted table puts it in row 0
    // and moves the clicked key down to row 1. A menu that remembered the row number would act on
    // the wrong key.
    const quint32 clicked = flexRay ? 0x30 : 0x300;
    const quint32 newcomer = flexRay ? 0x21 : 0x123;
    if (byId)
        f.window->on_actionToggleDisplay_triggered();
    QCOMPARE(f.model()->byIdMode(), byId);
    f.window->resize(900, 400);
    // Opens the side pane, which starts out with no width, so that the table's row is on screen
    // and has a real position to click.
    f.window->on_actionAnalisysFilter_triggered();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    feed(clicked);
    f.window->refreshTick();
    QCOMPARE(f.table()->rowCount(), 1);
    const QString clickedKey = f.table()->item(0, 1)->text();
    QVERIFY2(clickedKey.startsWith(hexNumberString(clicked)), qPrintable(clickedKey));

    QString keyInTheRowMeanwhile;
    MenuAnswerer answerer(include ? QStringLiteral("&Add as Include Filter") : QStringLiteral("&Add as Exclude Filter"),
                          [&] {
                              feed(newcomer);
                              f.window->refreshTick();
                              keyInTheRowMeanwhile = f.table()->item(0, 1)->text();
                          });
    const QPoint point = f.table()->visualItemRect(f.table()->item(0, 1)).center();
    // Returns only when the menu has closed. The newcomer's frame, the tick and the choice all
    // happen inside this call.
    emit f.table()->customContextMenuRequested(point);
    QVERIFY(answerer.chose);
    // Makes sure that the rebuild did happen while the menu was open; without it the checks below
    // would prove nothing about the order of events.
    QVERIFY2(keyInTheRowMeanwhile.startsWith(hexNumberString(newcomer)), qPrintable(keyInTheRowMeanwhile));

    const TVFilter *filter = f.model()->filter();
    // The list holds just the identifier, also on FlexRay, where the key in the table shows more
    // than that.
    QCOMPARE(include ? filter->includeList : filter->excludeList, ids({clicked}));
    QVERIFY((include ? filter->excludeList : filter->includeList).isEmpty());
    // The table shows the verdicts: the newcomer stays shown, the clicked
    // key goes with its exclusion (an include entry in the exclude mode
    // changes nothing).
    QCOMPARE(f.table()->rowCount(), 2);
    QCOMPARE(f.table()->item(0, 1)->text(), keyInTheRowMeanwhile);
    QCOMPARE(f.table()->item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(f.table()->item(1, 1)->text(), clickedKey);
    QCOMPARE(f.table()->item(1, 0)->checkState(), include ? Qt::Checked : Qt::Unchecked);
    // Two frames were fed, one per key. The exclusion hides the clicked one, and the include entry
    // hides none.
    QCOMPARE(f.model()->rowCount(), include ? 2 : 1);
}

void TraceWindowTest::traceMenuCopiesTheSelectionAsClicked_data()
{
    QTest::addColumn<bool>("byId");
    // The tick drops the selected row at the row limit.
    QTest::newRow("chronological") << false;
    // The tick gives the selected row a newer frame.
    QTest::newRow("one row per identifier") << true;
}

// Select cells of the 0x100 row and right-click it; while the menu is open
// the tick changes the rows. "Copy Text" copies the cells as they stood.
void TraceWindowTest::traceMenuCopiesTheSelectionAsClicked()
{
    QFETCH(bool, byId);
    Fixture f;
    if (byId)
        f.window->on_actionToggleDisplay_triggered();
    f.window->resize(900, 400);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    f.window->appendFrame(TraceTest::frame(BusCan1, 0x100, bytes(8), 1000));
    f.window->refreshTick();
    QCOMPARE(f.model()->rowCount(), 1);
    TraceView *view = f.window->traceView();
    // The columns are looked up by header and selected as Time and Name, which the copied text
    // joins with a tab in this order.
    const QModelIndex time = f.model()->index(0, columnOf(f.model(), QStringLiteral("Time")));
    const QModelIndex name = f.model()->index(0, columnOf(f.model(), QStringLiteral("Name")));
    view->selectionModel()->select(time, QItemSelectionModel::Select);
    view->selectionModel()->select(name, QItemSelectionModel::Select);
    const QString clicked = QStringLiteral("1.000\tMsg_256");
    QApplication::clipboard()->setText(QStringLiteral("before"));

    MenuAnswerer answerer(QStringLiteral("&Copy Text"), [&] {
        if (byId) {
            f.window->appendFrame(TraceTest::frame(BusCan1, 0x100, bytes(8), 2000));
        } else {
            // As many new frames as the trace keeps push the 0x100 row out, so what was selected
            // no longer exists when the entry is chosen.
            for (int i = 0; i < f.model()->rowLimit(); ++i)
                f.window->appendFrame(TraceTest::frame(BusCan1, 0x200, bytes(8), 2000 + i));
        }
        f.window->refreshTick();
    });
    emit view->customContextMenuRequested(view->visualRect(name).center());
    QVERIFY(answerer.chose);
    // The tick did change what the selection shows now.
    QVERIFY(f.model()->index(0, time.column()).data().toString() != QStringLiteral("1.000"));
    // The clipboard has the old time and name, so the text was fixed when the menu opened and not
    // read again when "Copy Text" was chosen.
    QCOMPARE(QApplication::clipboard()->text(), clicked);
}

void TraceWindowTest::search()
{
    Fixture f;
    f.feed(0x100, 8, 2);
    f.feed(0x200, 8, 1);
    f.feed(0x100, 8, 1);
    f.window->refreshTick();
    // 0x200 is 512 in decimal, and its only row is the third, number 2.
    f.window->searchBox()->setEditText(QStringLiteral("Msg_512"));
    f.window->on_actionSearchNext_triggered();
    QModelIndex current = f.window->traceView()->currentIndex();
    QCOMPARE(current.row(), 2);
    QCOMPARE(current.data().toString(), QStringLiteral("Msg_512"));

    // Msg_256 stands in rows 0, 1 and 3. The current row is 2, yet the changed text starts again
    // from the top: the first step finds row 0 and the second row 1. Going on from row 2 would
    // have found row 3.
    f.window->searchBox()->setEditText(QStringLiteral("Msg_256"));
    f.window->on_actionSearchNext_triggered();
    f.window->on_actionSearchNext_triggered();
    QCOMPARE(f.window->traceView()->currentIndex().row(), 1);
    f.window->on_actionSearchPrev_triggered();
    QCOMPARE(f.window->traceView()->currentIndex().row(), 0);
}

void TraceWindowTest::sidePane()
{
    Fixture f;
    f.window->resize(1000, 400);
    f.window->show();
    // The pane starts collapsed: a width of 0 in the splitter is what counts as closed throughout
    // this test.
    QCOMPARE(f.window->splitter()->sizes().value(0), 0);
    f.window->on_actionAnalisysFilter_triggered();
    QVERIFY(f.window->splitter()->sizes().value(0) > 0);
    QCOMPARE(f.window->sidePane()->currentIndex(), 1);
    // On its own page the analysis action works as a switch, so the second call closes the pane
    // again.
    f.window->on_actionAnalisysFilter_triggered();
    QCOMPARE(f.window->splitter()->sizes().value(0), 0);

    // Opened on the detail page, the analysis action switches pages and
    // keeps the pane open.
    f.window->sidePane()->setCurrentIndex(0);
    // Opens the pane on page 0, so that the next action meets an open pane that shows the other
    // page.
    f.window->on_actionDetailView_triggered();
    QVERIFY(f.window->splitter()->sizes().value(0) > 0);
    f.window->on_actionAnalisysFilter_triggered();
    QCOMPARE(f.window->sidePane()->currentIndex(), 1);
    QVERIFY(f.window->splitter()->sizes().value(0) > 0);
}

void TraceWindowTest::filterSurvivesSaveAndReopen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trace.ini"));
    {
        // The inner block ends the first window and its project before the file is opened again,
        // so the second fixture can get the filter only from disk.
        Fixture f(BusCan1);
        TVFilter *filter = f.model()->filter();
        filter->mode = TVFilter::IncludeMode;
        filter->addInclude(0x123);
        filter->addInclude(0x80000000u); // 2^31: must come back unsigned
        filter->addInclude(0xFFFFFFFFu);
        filter->addExclude(7);
        // Two steps in this order: the window writes its filter into the project store, and the
        // store then goes to the file. Saving first would leave the filter out.
        f.window->writeSettings();
        QVERIFY2(f.project.projectStore()->save(&path),
                 qPrintable(f.project.projectStore()->errorString()));
    }
    Fixture reopened(BusCan1, path);
    const TVFilter *filter = reopened.model()->filter();
    QCOMPARE(filter->mode, int(TVFilter::IncludeMode));
    QCOMPARE(filter->includeList, ids({0x123, 0x80000000u, 0xFFFFFFFFu}));
    QCOMPARE(filter->excludeList, ids({7}));

    // And it filters: only the included identifiers are shown.
    reopened.feed(0x123, 8);
    reopened.feed(0x124, 8);
    // The mode and the list came back together, so 0x124, which is not in the list, gets no row.
    reopened.window->refreshTick();
    QCOMPARE(reopened.model()->rowCount(), 1);
}

void TraceWindowTest::loadStoredFilter_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<quint64>>("includeList");
    QTest::newRow("two ids") << "1" << "291,1024" << 1 << ids({291, 1024});
    // An empty part between commas counts as identifier 0 and is not skipped, while a wholly empty
    // text, as in the last row, gives no entries at all.
    QTest::newRow("empty part reads 0") << "0" << "5,,7" << 0 << ids({5, 0, 7});
    // A repeated identifier is kept once, and an empty type reads as mode 0.
    QTest::newRow("repeat once") << "" << "5,5" << 0 << ids({5});
    QTest::newRow("above 2^31") << "1" << "2147483648,4294967295" << 1
                                << ids({2147483648u, 4294967295u});
    QTest::newRow("nothing") << "" << "" << 0 << ids({});
}

void TraceWindowTest::loadStoredFilter()
{
    QFETCH(QString, type);
    QFETCH(QString, pass);
    QFETCH(int, mode);
    QFETCH(QList<quint64>, includeList);
    IProject project(nullptr, QString());
    ProjectStoreNode *node =
        project.projectStore()->root()->child(QStringLiteral("TraceWindows"))->child(kTitle);
    node->child(QStringLiteral("FiltersType"))->setValue(type);
    // The same text goes into both lists, so one expected list checks the reading of each.
    node->child(QStringLiteral("PassFilters"))->setValue(pass);
    node->child(QStringLiteral("BlockFilters"))->setValue(pass);
    // Built only after the node is filled: the filter is read while the window is constructed, as
    // the checks right after it show.
    TraceWindow window(&project, BusCan1, kTitle);
    const TVFilter *filter = window.traceModel()->filter();
    QCOMPARE(filter->mode, mode);
    QCOMPARE(filter->includeList, includeList);
    QCOMPARE(filter->excludeList, includeList);
}

void TraceWindowTest::writeSettingsOfUntouchedFilter()
{
    Fixture f;
    ProjectStoreNode *node = f.window->configNode();
    // A leftover entry that the window does not know. It is gone after writing, so writeSettings
    // replaces what the node held instead of adding to it.
    node->child(QStringLiteral("Stale"))->setValue(QStringLiteral("x"));
    f.window->writeSettings();
    QStringList names;
    node->childNames(names);
    // Sorted so that the check does not depend on the order in which the store lists its entries.
    names.sort();
    QCOMPARE(names, QStringList({"BlockFilters", "FiltersType", "PassFilters"}));
    QCOMPARE(node->child(QStringLiteral("FiltersType"))->value, QStringLiteral("0"));
    QCOMPARE(node->child(QStringLiteral("PassFilters"))->value, QString());
    QCOMPARE(node->child(QStringLiteral("BlockFilters"))->value, QString());
}

void TraceWindowTest::logLimits_data()
{
    QTest::addColumn<QString>("logFiles");
    QTest::addColumn<QString>("sizePerFile");
    QTest::addColumn<qint64>("maxFileSize");
    QTest::addColumn<int>("maxBackupFiles");
    QTest::addColumn<bool>("refused");
    // The file being written is one of the five, which leaves 4 backups. 2.5 times 1048576 bytes
    // is 2621440.
    QTest::newRow("5 files of 2.5 MB") << "5" << "2.5" << qint64(2621440) << 4 << false;
    QTest::newRow("one file, no size") << "1" << "0" << qint64(0) << 0 << false;
    // Values below the useful range are raised to 0 and not refused: no backups and a size of 0.
    QTest::newRow("zero, negative size") << "0" << "-1" << qint64(0) << 0 << false;
    // Empty settings count as not set and pass with zeros. Only text that cannot be read as a
    // number is refused, as in the next row.
    QTest::newRow("empty") << "" << "" << qint64(0) << 0 << false;
    QTest::newRow("unreadable") << "many" << "big" << qint64(0) << 0 << true;
    // 0.0001 times 1048576 is 104.8576, and the fraction is cut off, not rounded.
    QTest::newRow("truncated bytes") << "2" << "0.0001" << qint64(104) << 1 << false;
    // Sizes from 2048 MB on do not fit 32 bits and must not wrap.
    QTest::newRow("2 GB") << "3" << "2048" << qint64(2048) * 1024 * 1024 << 2 << false;
    QTest::newRow("4 GB") << "3" << "4096" << qint64(4096) * 1024 * 1024 << 2 << false;
    QTest::newRow("just under 2 GB") << "3" << "2047" << qint64(2047) * 1024 * 1024 << 2 << false;
    // Written under another language: the comma is a decimal one.
    QTest::newRow("decimal comma") << "3" << "0,5" << qint64(524288) << 2 << false;
    QTest::newRow("spaces and a decimal point") << " 3 " << " 0.5 " << qint64(524288) << 2 << false;
    QTest::newRow("whole count with a decimal comma") << "3,0" << "1" << qint64(1048576) << 2 << false;
    QTest::newRow("grouped digits are no number") << "1.000" << "1.000,5" << qint64(0) << 0 << true;
    // A fractional count is not refused but gives no backups, while the size beside it is still
    // used.
    QTest::newRow("a count that is not whole") << "2.5" << "1" << qint64(1048576) << 0 << false;
}

void TraceWindowTest::logLimits()
{
    QFETCH(QString, logFiles);
    QFETCH(QString, sizePerFile);
    QFETCH(qint64, maxFileSize);
    QFETCH(int, maxBackupFiles);
    QFETCH(bool, refused);
    ProjectStore store{QString()};
    ProjectStoreNode *global = store.root()->child(QStringLiteral("Global"));
    global->child(QStringLiteral("logFiles"))->setValue(logFiles);
    global->child(QStringLiteral("SizePerFile"))->setValue(sizePerFile);
    const TraceWindow::LogLimits limits = TraceWindow::logLimits(store.root());
    QCOMPARE(limits.maxFileSize, maxFileSize);
    QCOMPARE(limits.maxBackupFiles, maxBackupFiles);
    // Limits that are no numbers never open a log without a limit.
    QCOMPARE(!limits.refusal.isEmpty(), refused);
    // The message has to quote the size as the user wrote it, so that the setting can be found and
    // corrected.
    if (refused)
        QVERIFY2(limits.refusal.contains(sizePerFile), qPrintable(limits.refusal));
}

void TraceWindowTest::logFileFilter_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<QString>("filter");
    // Qt separates the filters of a file dialog with two semicolons and offers the first one at
    // the start, which makes BLF the default on every bus listed here.
    const QString blfOnly = QStringLiteral("Corvane Log Files (*.blf);;All Files (*.*)");
    const QString all = QStringLiteral("Corvane Log Files (*.blf);;Corvane Log Files (*.asc);;"
                                       "Corvane Log Files (*.bin);;All Files (*.*)");
    QTest::newRow("LIN 1") << int(BusLin1) << blfOnly;
    QTest::newRow("LIN 2") << int(BusLin2) << blfOnly;
    QTest::newRow("CAN 1") << int(BusCan1) << all;
    QTest::newRow("FlexRay") << int(BusFlexRay1) << all;
}

void TraceWindowTest::logFileFilter()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QString, filter);
    QCOMPARE(TraceWindow::logFileFilter(interfaceIndex), filter);
}

void TraceWindowTest::proposedLogName()
{
    QTemporaryDir dir;
    const QString name = TraceWindow::proposedLogName(dir.path());
    // The name starts with a slash because it is appended to the folder's path, which has none at
    // its end.
    QVERIFY2(QRegularExpression(QStringLiteral("^/log_\\d{14}$")).match(name).hasMatch(),
             qPrintable(name));
}

void TraceWindowTest::logging_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<QString>("chosenFile"); // in a scratch folder; empty: cancelled
    QTest::addColumn<bool>("logging");
    QTest::addColumn<int>("linesWritten"); // frame lines in the file after closing
    QTest::newRow("cancelled") << int(BusCan1) << QString() << false << -1;
    // A refusal must not look active: the action unchecks and says why.
    QTest::newRow("suffix no writer takes") << int(BusCan1) << "x.csv" << false << -1;
    QTest::newRow("interface without logger") << int(BusCanFd1) << "x.blf" << false << -1;
    // A file as the folder: refused at the switch, not frames later.
    QTest::newRow("folder that is a file") << int(BusCan1) << "plain/x.asc" << false << -1;
    QTest::newRow("records to an asc file") << int(BusCan1) << "x.asc" << true << 3;
}

void TraceWindowTest::logging()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QString, chosenFile);
    QFETCH(bool, logging);
    QFETCH(int, linesWritten);
    QTemporaryDir dir;
    // A plain file takes the name of a folder, so opening "plain/x.asc" has to fail whatever
    // rights the test runs with.
    QVERIFY(QFile(dir.filePath("plain")).open(QIODevice::WriteOnly));
    const QString path = chosenFile.isEmpty() ? QString() : dir.filePath(chosenFile);
    Fixture f(interfaceIndex);
    int asked = 0;
    QString askedFilter;
    // Takes the place of the file dialog and returns the path at once; an empty one stands for a
    // cancelled dialog.
    f.window->setSaveFileChooser(
        [&](QWidget *, const QString &, const QString &, const QString &filter) {
            ++asked;
            askedFilter = filter;
            return path;
        });
    QStringList errors;
    f.window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });

    // The action is checked before its slot runs, as after a real click. The slot has to uncheck
    // it again when no log was opened.
    f.window->logAction()->setChecked(true);
    f.window->on_actionLogMessages_triggered();
    QCOMPARE(f.window->logAction()->isChecked(), logging);
    // An interface without a logger has none to ask about, so the checks on the dialog and the
    // open file apply only when there is one.
    if (XFrameLogger *logger = f.model()->logger()) {
        QCOMPARE(asked, 1);
        QCOMPARE(askedFilter, TraceWindow::logFileFilter(interfaceIndex));
        QCOMPARE(logger->isOpen(), logging);
    }
    // Cancelling is the user's own choice and stays silent. A refusal gives exactly one message.
    const bool errorReported = !logging && !chosenFile.isEmpty();
    QCOMPARE(errors.size(), errorReported ? 1 : 0);
    if (errorReported)
        QVERIFY(!errors.first().isEmpty());
    // The message names the file that could not be opened. For the interface without a logger only
    // a message that is not empty is asked for.
    if (errorReported && interfaceIndex != BusCanFd1)
        QVERIFY2(errors.first().contains(path), qPrintable(errors.first()));

    if (logging)
        f.feed(0x123, 8, linesWritten);
    // Unchecking closes whatever is open and asks nothing; the file is
    // finished in the log's own thread.
    f.window->logAction()->setChecked(false);
    f.window->on_actionLogMessages_triggered();
    // Waits for the log's thread; reading the file before that could miss its last lines.
    f.model()->drainLog();
    QVERIFY(asked <= 1);
    if (linesWritten < 0) {
        // A refused or cancelled log leaves no file behind, not even an empty one.
        QVERIFY(path.isEmpty() || !QFile::exists(path));
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The identifier 0x123 is written in hex between spaces, once per frame, so counting it counts
    // the frame lines.
    QCOMPARE(text.count(" 123 "), linesWritten);
    // The closing line is there, so the file was finished properly and not just left off after the
    // last frame.
    QVERIFY(text.endsWith("End TriggerBlock"));
}

// The disk fills while logging: the switch goes off by itself and the user
// hears once which file stopped and why; the file keeps what it got.
void TraceWindowTest::loggingThatFailsLaterSwitchesOff()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.asc");
    Fixture f(BusCan1);
    f.window->setSaveFileChooser([&](QWidget *, const QString &, const QString &, const QString &) {
        return path;
    });
    QStringList errors;
    f.window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    f.window->logAction()->setChecked(true);
    f.window->on_actionLogMessages_triggered();
    QVERIFY(f.window->logAction()->isChecked());
    // Opening already writes the start of the file. Its size is the base for the limit below,
    // which leaves 4096 bytes for frames.
    const qint64 opened = QFileInfo(path).size();
    QVERIFY(opened > 0);
    {
        // Holds for this block only. 3000 frames need far more than the 4096 bytes left, so
        // writing fails part of the way through.
        FileSizeLimit limit(rlim_t(opened + 4096));
        f.feed(0x123, 8, 3000);
        // The log is written in a thread of its own: the disk is full
        // until it wrote what it was given.
        f.window->refreshTick();
        f.model()->drainLog();
    }
    // The failure arises in the log's thread and reaches the switch through the event loop, so the
    // test has to wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->logAction()->isChecked(), kTryTimeoutMs);
    QVERIFY(!f.model()->logger()->isOpen());
    // Frames that come after the failure must not bring up a second message.
    f.feed(0x123, 8, 10);
    QCoreApplication::processEvents();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(path), qPrintable(errors.first()));
    const qint64 kept = QFileInfo(path).size();
    // What was written before the limit stays: the file is neither removed nor cut back below its
    // opening lines.
    QVERIFY(kept >= opened && kept <= opened + 4096);

    // Switching off by hand afterwards tells nothing more.
    f.window->on_actionLogMessages_triggered();
    QCoreApplication::processEvents();
    QCOMPARE(errors.size(), 1);
}

// A hand-edited project whose size per file is no number must not log
// without a limit: the switch stays off and the user reads why.
void TraceWindowTest::limitsThatAreNoNumbersRefuseTheLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("refused.asc");
    Fixture f(BusCan1);
    ProjectStoreNode *global = f.project.projectStore()->root()->child(QStringLiteral("Global"));
    global->child(QStringLiteral("SizePerFile"))->setValue(QStringLiteral("half"));
    f.window->setSaveFileChooser([&](QWidget *, const QString &, const QString &, const QString &) {
        return path;
    });
    QStringList errors;
    f.window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    f.window->logAction()->setChecked(true);
    f.window->on_actionLogMessages_triggered();
    QVERIFY(!f.window->logAction()->isChecked());
    // The log must not be open behind a switch that shows off, and no file may have been created
    // on the way.
    QVERIFY(!f.model()->logger()->isOpen());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(errors.size(), 1);
    // The message quotes the text found in the project, so the user can tell which value to
    // change.
    QVERIFY2(errors.first().contains(QLatin1String("\"half\"")), qPrintable(errors.first()));
}

void TraceWindowTest::proposedLogNamesDiffer()
{
    // Two windows' switches within one second.
    QTemporaryDir dir;
    // No file is created between the two calls, so the second name cannot differ merely because
    // the first is found in the folder.
    const QString first = TraceWindow::proposedLogName(dir.path());
    const QString second = TraceWindow::proposedLogName(dir.path());
    QVERIFY(first != second);
    for (const QString &name : {first, second}) {
        // The number after the dash is optional: it is there for names that would otherwise be
        // equal.
        QVERIFY2(QRegularExpression(QStringLiteral("^/log_\\d{14}(-\\d+)?$")).match(name).hasMatch(),
                 qPrintable(name));
    }
}

void TraceWindowTest::firstLogIsProposedBesideTheProject_data()
{
    QTest::addColumn<bool>("withProject");
    QTest::addColumn<bool>("folderUsedBefore"); // by an earlier run
    QTest::addColumn<QString>("firstFolder");   // "project", "home" or "used"
    QTest::newRow("besideTheProject") << true << false << "project";
    QTest::newRow("homeWithoutProjectFile") << false << false << "home";
    QTest::newRow("folderOfAnEarlierRunStays") << true << true << "used";
}

// The trace's log switch proposes its first log where the simulation box's
// does, beside the project; once the user chose a folder, that one.
void TraceWindowTest::firstLogIsProposedBesideTheProject()
{
    QFETCH(bool, withProject);
    QFETCH(bool, folderUsedBefore);
    QFETCH(QString, firstFolder);
    QTemporaryDir settingsDir;
    QTemporaryDir projectDir;
    QTemporaryDir usedDir;
    QTemporaryDir chosenDir;
    // Never the real user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    if (folderUsedBefore) {
        // Leaving the block destroys this object, which writes the value out, before the
        // configuration is loaded below.
        QSettings earlier(QStringLiteral("VELK"), QStringLiteral("Corvane"));
        earlier.setValue(QStringLiteral("UDS/LOG_FILE_PATH"), usedDir.path());
    }
    AppConfig *config = AppConfig::instance();
    // The configuration is one object shared by all tests, so its folder is remembered here and
    // put back after the clicks.
    const QString folderBefore = config->logFilePath;
    // Reads the settings again from the scratch folder, so that a folder left by an earlier test
    // does not decide the proposal.
    config->load();
    const QString projectFile = projectDir.filePath(QStringLiteral("p.pelm"));
    // The project file itself is not created: its path alone is enough to propose the folder it
    // would lie in.
    Fixture f(BusCan1, withProject ? projectFile : QString());
    QStringList proposals;
    QString answer; // empty: cancelled
    f.window->setSaveFileChooser([&](QWidget *, const QString &, const QString &proposed, const QString &) {
        proposals << proposed;
        return answer;
    });
    // One click on and one off. Switching off closes the log that may be open, so the next round
    // asks for a file again.
    auto click = [&f] {
        f.window->logAction()->setChecked(true);
        f.window->on_actionLogMessages_triggered();
        f.window->logAction()->setChecked(false);
        f.window->on_actionLogMessages_triggered();
    };
    // Three rounds: cancelled, a file in another folder, cancelled. Each records the proposal made
    // before its answer, so the effect of an answer shows up one round later.
    click();
    answer = chosenDir.filePath(QStringLiteral("mine.asc"));
    click();
    answer.clear();
    click();
    config->setLastLogFolder(folderBefore);

    QCOMPARE(proposals.size(), 3);
    // The project's folder is compared in its canonical form, since the temporary folder may be
    // reached through a symbolic link.
    const QString expected = firstFolder == QLatin1String("project")
                                 ? QFileInfo(projectDir.path()).canonicalFilePath()
                                 : firstFolder == QLatin1String("used") ? usedDir.path() : QDir::homePath();
    QCOMPARE(QFileInfo(proposals.at(0)).path(), expected);
    QCOMPARE(QFileInfo(proposals.at(1)).path(), expected);
    // Cancelling keeps nothing; a file chosen moves the next proposal there.
    QCOMPARE(QFileInfo(proposals.at(2)).path(), chosenDir.path());
}

void TraceWindowTest::loggingSavesUnderTheFiltersEnding_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<int>("filterIndex"); // -1: as offered (BLF)
    QTest::addColumn<QString>("typed");   // empty: the proposed name
    QTest::addColumn<QString>("ending");  // of the file written
    QTest::newRow("proposalOnCan1") << int(BusCan1) << -1 << QString() << "blf";
    QTest::newRow("proposalOnLin1") << int(BusLin1) << -1 << QString() << "blf";
    QTest::newRow("proposalOnFlexRay") << int(BusFlexRay1) << -1 << QString() << "blf";
    // The index counts through the list that logFileFilter returns: 0 is BLF, 1 is ASC and 2 is
    // BIN.
    QTest::newRow("proposalAfterChoosingAsc") << int(BusCan1) << 1 << QString() << "asc";
    QTest::newRow("typedWithoutEnding") << int(BusCan1) << -1 << "mytrace" << "blf";
    QTest::newRow("typedWithoutEndingAfterChoosingBin") << int(BusCan1) << 2 << "mytrace" << "bin";
    // An ending typed by the user wins over that of the selected filter, which is still BLF here.
    QTest::newRow("typedWithAnotherEnding") << int(BusCan1) << -1 << "mytrace.asc" << "asc";
}

// "Log Messages to File" through Qt's own file dialog, which returns a name
// as it stands: the proposal carries the selected filter's ending, a name
// typed without one gets that of the filter selected, and the window's
// logger takes the file.
void TraceWindowTest::loggingSavesUnderTheFiltersEnding()
{
    QFETCH(int, interfaceIndex);
    QFETCH(int, filterIndex);
    QFETCH(QString, typed);
    QFETCH(QString, ending);
    QTemporaryDir dir;
    AppConfig *config = AppConfig::instance();
    const QString folderBefore = config->logFilePath;
    // Points the proposal at the scratch folder, so that the file is written there.
    config->logFilePath = dir.path();
    Fixture f(interfaceIndex);
    QStringList errors;
    f.window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    ModalAnswerer answerer;
    QString proposed;
    // The answer has to be queued before the action runs, because the dialog blocks the slot until
    // it is closed.
    answerer.then(ModalAnswerer::save(filterIndex, typed, &proposed));

    f.window->logAction()->setChecked(true);
    f.window->on_actionLogMessages_triggered();
    config->logFilePath = folderBefore;
    QVERIFY(answerer.allAnswered());
    // Records the name as first offered: it ends in blf even in the rows that go on to choose
    // another filter.
    QVERIFY2(QRegularExpression(QStringLiteral("^log_\\d{14}\\.blf$")).match(proposed).hasMatch(),
             qPrintable(proposed));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY(f.window->logAction()->isChecked());
    QVERIFY(f.model()->logger()->isOpen());
    if (interfaceIndex == BusCan1)
        f.feed(0x123, 8, 2);
    f.window->logAction()->setChecked(false);
    f.window->on_actionLogMessages_triggered();
    // The fixture feeds CAN 1 frames only, so for the other buses it is enough that the log opened
    // without an error.
    if (interfaceIndex != BusCan1)
        return;
    const QString base = typed.isEmpty() ? QFileInfo(proposed).completeBaseName()
                                         : QFileInfo(typed).completeBaseName();
    // Lists the whole folder, so a second file under another ending would fail the test too.
    // "mytrace.asc" loses its ending in the base name and gets the expected one back.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{base + QLatin1Char('.') + ending});
}

void TraceWindowTest::bufferSavesUnderTheFiltersEnding_data()
{
    QTest::addColumn<int>("filterIndex"); // -1: as offered (ASC)
    QTest::addColumn<QString>("typed");   // empty: the proposed name
    QTest::addColumn<QString>("ending");  // of the file written
    // The buffer's dialog starts with ASC, unlike the log's, so here index 1 is the BIN filter.
    QTest::newRow("proposal") << -1 << QString() << "asc";
    QTest::newRow("proposalAfterChoosingBin") << 1 << QString() << "bin";
    QTest::newRow("typedWithoutEnding") << -1 << "rows" << "asc";
    // As with the log, the typed ending stands although the ASC filter is still selected.
    QTest::newRow("typedWithAnotherEnding") << -1 << "rows.bin" << "bin";
}

// "Log Buffer to File" through Qt's own file dialog: as for the logger, the
// name written carries the selected filter's ending.
void TraceWindowTest::bufferSavesUnderTheFiltersEnding()
{
    QFETCH(int, filterIndex);
    QFETCH(QString, typed);
    QFETCH(QString, ending);
    QTemporaryDir dir;
    // The proposal is a bare name, in the folder the program runs in.
    const QString folderBefore = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    Fixture f;
    // The two frames only give the buffer something to save; the checks below look at the file's
    // name and not at its contents.
    f.feed(0x123, 8, 2);
    QStringList errors;
    f.window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    ModalAnswerer answerer;
    QString proposed;
    answerer.then(ModalAnswerer::save(filterIndex, typed, &proposed));
    f.window->on_actionLogBufferToFile_triggered();
    // Restored before the first check, so a failure cannot leave later tests running in a folder
    // that is removed with this one.
    QDir::setCurrent(folderBefore);
    QVERIFY(answerer.allAnswered());
    QVERIFY2(QRegularExpression(QStringLiteral("^log_\\d{14}\\.asc$")).match(proposed).hasMatch(),
             qPrintable(proposed));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    const QString base = typed.isEmpty() ? QFileInfo(proposed).completeBaseName()
                                         : QFileInfo(typed).completeBaseName();
    // Exactly one file, with one ending: "rows" typed under the ASC filter has become rows.asc.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{base + QLatin1Char('.') + ending});
}

CORVANE_TEST_CLASS(TraceWindowTest);
#include "tst_tracewindow.moc"
