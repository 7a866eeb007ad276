/*
 * Checks a plot window that draws decoded signal values over time beside a table of its curves. A
 * curve is known by a key made of the signal's name and a number, as in Speed%1, so one signal can
 * be plotted more than once; rows, graphs, axis rects and curve entries have to stay in step with
 * these keys. Frames enter through appendFrame or appendFrames and are plotted relative to the
 * time of the first one. Other tests cover axis modes, cursor lines, labels and styles, and the
 * way curves are saved to the project store and read back. The two databases are loaded once and
 * shared through a singleton.
 */
#include "testregistry.h"

#include <device/framekeycache.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <project/xframedispatcher.h>
#include <simulation/xdialogobjselect.h>
#include <views/graphicvaluechangedialog.h>
#include <views/graphicwindow.h>
#include <views/graphicwindowplot.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Also the name of the window's node under GraphicWindows and the start of the names of its frame
// nodes, as in GraphicWindow_1@0_291.
const QString kTitle = QStringLiteral("GraphicWindow_1@0");

// Raw and physical value are the same number and the payload is zeros, since the window is to plot
// what signalValues holds. The time is in milliseconds, and timeLine tells one measurement from
// the next, which newMeasurementStartsNewPlot relies on.
FrameDataWrapper frameAt(quint64 time, const QMap<QString, double> &values, quint8 timeLine = 0)
{
    FrameDataWrapper wrapper{FrameDataPtr::create(QByteArray()), true};
    wrapper.data->frame = QSharedPointer<XBusFrame>::create(BusCan1, true, 291, QByteArray(8, 0));
    wrapper.data->time = qint64(time);
    wrapper.data->timeLine = timeLine;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        DecodedSignalEntry entry;
        entry.phyValue = it.value();
        entry.rawValue = it.value();
        wrapper.data->signalValues.insert(it.key(), entry);
    }
    return wrapper;
}

// A BodyStatus frame decoded with the window's database, as the dispatcher
// hands it on, at the given time.
FrameDataWrapper decodedAt(quint64 time, quint8 door, quint16 speed)
{
    QByteArray pdu = buildHeader(291, BusCan1, false, 0, true, 1);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    // The payload has eight bytes: the door in the first, the speed in the next two with its low
    // byte first, and zeros in the other five. A speed of 307 becomes 0x33, 0x01.
    pdu += QByteArray(1, char(door)) + char(speed & 0xFF) + char(speed >> 8) + QByteArray(5, 0);
    pdu.append(char(8));
    pdu.append(char(0));
    pdu.append(char(0));
    auto record = FrameDataPtr::create(pdu);
    XFrameDispatcher dispatcher(nullptr);
    dispatcher.decodeFrame(*record, 0x18C00000000ull);
    // Set after decoding, so that the time asked for stands whatever decoding did with it.
    record->time = qint64(time);
    return FrameDataWrapper{record, true};
}

// Every curve's points, by curve key.
QMap<QString, QVector<QPointF>> curvePoints(const GraphicWindow &window)
{
    // A curve without points gets no entry, because the map is written to inside the inner loop.
    // Two windows that both lack a curve's points therefore compare equal, and a test that cares
    // has to ask for the points.
    QMap<QString, QVector<QPointF>> points;
    for (const QString &key : window.curveKeys()) {
        const auto data = window.curve(key)->data();
        for (auto it = data->constBegin(); it != data->constEnd(); ++it)
            points[key].append(QPointF(it->key, it->value));
    }
    return points;
}

// Searches the window's children for the text a user reads in the menu and returns the first
// match. The callers use the result at once, so the text they pass has to match the action's
// exactly.
QAction *actionNamed(QObject *window, const QString &text)
{
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The check box sits inside the cell's widget and is looked up as its child. Null comes back for a
// row that has no such widget.
QCheckBox *rowBox(GraphicWindow &window, int row)
{
    QWidget *cell = window.signalTable()->cellWidget(row, GraphicWindow::DisplayColumn);
    return cell ? cell->findChild<QCheckBox *>() : nullptr;
}

// Visible range of axis rect 0.
void showRange(GraphicWindow &window, double lower, double upper)
{
    // The time axes of the rects move together, as separateModeTickLabels checks, so setting this
    // one sets the range of the others too.
    window.plot()->axisRect(0)->axis(QCPAxis::atBottom)->setRange(lower, upper);
}

// Asks the cache for the shared frame of this id. The CAN database has to be loaded at the time of
// the call, because its network is handed over here.
QSharedPointer<XFrameData> dbcFrame(quint32 id)
{
    return FrameKeyCache::instance()->sharedDbcFrame(
        id, DataBaseManager::instance()->dbcNetwork(BusCan1), BusCan1);
}

// Slot, base cycle and repetition together name the frame. The window saves them as 10_0_1, which
// saveFlexRayKey checks.
QSharedPointer<XFrameData> fibexFrame()
{
    FibexFrameKey key;
    key.slotId = 10;
    key.baseCycle = 0;
    key.repetition = 1;
    return FrameKeyCache::instance()->sharedFibexFrame(
        key, DataBaseManager::instance()->fibexModel(BusFlexRay1), BusFlexRay1);
}

// Left clicks into every axis rect the plot shows and on every row, as a
// user reads points and picks curves.
void clickAround(GraphicWindow &window)
{
    // Lays the plot out first: the rects get their pixel positions during a replot, and the clicks
    // below aim at their centres.
    window.plot()->replot();
    // The list is taken before the row clicks, because a click on a row can put another rect into
    // the plot in single axis mode.
    const QList<QCPAxisRect *> rects = window.plot()->axisRects();
    for (QCPAxisRect *rect : rects) {
        QTest::mouseClick(window.plot(), Qt::LeftButton, Qt::NoModifier, rect->center());
        window.plot()->replot();
    }
    QTableWidget *table = window.signalTable();
    for (int row = 0; row < table->rowCount(); ++row) {
        // visualRect gives viewport coordinates, so the click has to go to the viewport and not to
        // the table around it.
        const QRect cell = table->visualRect(table->model()->index(row, GraphicWindow::NameColumn));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        window.plot()->replot();
    }
}

// The curves in the plot, shown or not, whose newest point is not at x.
QStringList curvesWithoutPointAt(const GraphicWindow &window, double x)
{
    QStringList behind;
    for (int i = 0; i < window.plot()->graphCount(); ++i) {
        const auto data = window.plot()->graph(i)->data();
        // Points are kept sorted by key, so the last one is the newest. The empty check has to
        // come first, since an empty curve has no last point. The keys are whole milliseconds
        // here, so an exact comparison of doubles works.
        if (data->isEmpty() || (data->constEnd() - 1)->key != x)
            behind << window.plot()->graph(i)->name();
    }
    return behind;
}

} // namespace

// initTestCase and cleanupTestCase run once around the other slots, so the databases stay loaded
// from test to test. A test that unloads one, as curvesWaitForTheirDatabase does, has to load it
// again before a check can end it.
class GraphicWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void palette();
    void sameSignalTwice();
    void firstFrameAtTimeZero();
    void newMeasurementStartsNewPlot_data();
    void newMeasurementStartsNewPlot();
    void batchPlotsAsSingleFrames_data();
    void batchPlotsAsSingleFrames();
    void pausedKeepsAxesStill();
    void pointsPerCurveBounded();
    void valueAxisGrowsBothWays();
    void denseDotsThinned();
    void separateModeTickLabels();
    void singleModeShowsOneRect();
    void allAxisModeMakesNoCurve();
    void cursors();
    void pressFarFromLineDoesNotGrab();
    void wheelStopsAtFinestDivision();
    void rangeLabel_data();
    void rangeLabel();
    void differenceLabel();
    void styles();
    void addingACurveOnlyReads();
    void pickerAddsCurve();
    void valueTicksFromDescriptions();
    void removeFromList();
    void removeSelectedInPlot();
    void renameKeepsFollowing();
    void saveAndLoadCan();
    void saveFlexRayKey();
    void windowsKeepCurvesOfOneFrameApart();
    void removedCurveStaysRemoved();
    void curvesKeepTheirOwnKeys_data();
    void curvesKeepTheirOwnKeys();
    void curvesWaitForTheirDatabase_data();
    void curvesWaitForTheirDatabase();
    void linWindowSavesItsCurves();
    void removeConfigDropsNode();
    void changeValueDialogPerCurve();
    void mixedBusNames();
};

void GraphicWindowTest::initTestCase()
{
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("graphicwindow.dbc")),
                                         BusCan1);
    DataBaseManager::instance()->loadFibex(CorvaneTest::dataPath(QStringLiteral("graphicwindow.xml")),
                                           BusFlexRay1);
    // A check that fails here keeps Qt Test from running the tests of this class, which would have
    // no database to work with.
    QVERIFY(DataBaseManager::instance()->dbcNetwork(BusCan1));
    QVERIFY(DataBaseManager::instance()->fibexModel(BusFlexRay1));
}

void GraphicWindowTest::cleanupTestCase()
{
    DataBaseManager::instance()->unloadDbc(BusCan1);
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

// The palette has 11 colours and then starts over: curve 11 takes colour 11 % 11 = 0, the same as
// curve 0. That is why twelve curves are added.
void GraphicWindowTest::palette()
{
    QCOMPARE(GraphicWindow::curveColour(0), QColor(18, 102, 22));
    QCOMPARE(GraphicWindow::curveColour(10), QColor(255, 102, 0));
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    for (int n = 0; n < 12; ++n)
        window.addSignal(QStringLiteral("S%1").arg(n), QString());
    QCOMPARE(window.curve(QStringLiteral("S0%1"))->pen().color(), QColor(18, 102, 22));
    QCOMPARE(window.curve(QStringLiteral("S11%1"))->pen().color(), QColor(18, 102, 22));
    QCOMPARE(window.curve(QStringLiteral("S1%1"))->pen().color(), QColor(255, 0, 255));
}

void GraphicWindowTest::sameSignalTwice()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    window.addSignal(QStringLiteral("S"), QString());
    // The number after the percent sign sets apart two curves of one signal. The rows show the
    // plain name for both, so the key has to be asked for by row.
    QCOMPARE(window.curveKeys(), (QStringList{"S%1", "S%2"}));
    QCOMPARE(window.signalTable()->item(0, 2)->text(), QStringLiteral("S"));
    QCOMPARE(window.signalTable()->item(1, 2)->text(), QStringLiteral("S"));
    QCOMPARE(window.signalKeyOfRow(1), QStringLiteral("S%2"));

    // S has to reach both of its curves, while T is in the frame without a curve and must not
    // cause one.
    window.appendFrame(frameAt(1000, {{"S", 3.0}, {"T", 9.0}}));
    QCOMPARE(window.curve(QStringLiteral("S%1"))->dataCount(), 1);
    QCOMPARE(window.curve(QStringLiteral("S%2"))->dataCount(), 1);
}

void GraphicWindowTest::firstFrameAtTimeZero()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    // The first frame sets the zero of the time axis, and its time may itself be 0. If 0 were
    // taken to mean that no zero is set yet, the frame at 5 would become the start and the one at
    // 10 would plot at 5.
    for (quint64 time : {0, 5, 10})
        window.appendFrame(frameAt(time, {{"S", 1.0}}));
    const auto data = window.curve(QStringLiteral("S%1"))->data();
    QCOMPARE(data->size(), 3);
    QCOMPARE(data->at(1)->key, 5.0);
    QCOMPARE(data->at(2)->key, 10.0);
}

void GraphicWindowTest::newMeasurementStartsNewPlot_data()
{
    QTest::addColumn<int>("lastLine");
    QTest::addColumn<QList<double>>("sKeys");
    QTest::addColumn<int>("tPoints");
    // A frame its device stamped before the last one stands in its place.
    QTest::newRow("earlier frame of the measurement") << 1 << QList<double>{0, 180, 200} << 2;
    QTest::newRow("first frame of the next measurement") << 2 << QList<double>{0} << 0;
}

void GraphicWindowTest::newMeasurementStartsNewPlot()
{
    QFETCH(int, lastLine);
    QFETCH(QList<double>, sKeys);
    QFETCH(int, tPoints);
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    window.addSignal(QStringLiteral("T"), QString());
    window.appendFrames({frameAt(1000, {{"S", 1.0}, {"T", 1.0}}, 1), frameAt(1200, {{"S", 2.0}, {"T", 2.0}}, 1)});
    // T is missing from this frame, so its curve shows whether the whole plot was emptied: it
    // keeps its two points or has none.
    window.appendFrames({frameAt(lastLine == 1 ? 1180 : 1000, {{"S", 3.0}}, quint8(lastLine))});
    QList<double> keys;
    const auto data = window.curve(QStringLiteral("S%1"))->data();
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
        keys.append(it->key);
    QCOMPARE(keys, sKeys);
    QCOMPARE(window.curve(QStringLiteral("T%1"))->dataCount(), tPoints);
}

// In the second row the time falls from 1200 to 500 inside a batch, so a batch cannot be treated
// as one rising run. A single frame at 0 covers the smallest batch.
void GraphicWindowTest::batchPlotsAsSingleFrames_data()
{
    QTest::addColumn<QList<quint64>>("times");
    QTest::newRow("times rising") << QList<quint64>{1000, 1100, 1250, 1400};
    QTest::newRow("time base restarting") << QList<quint64>{1000, 1200, 500, 650};
    QTest::newRow("one frame") << QList<quint64>{0};
}

// A batch of decoded frames plots what the same frames one at a time plot,
// also for a curve added between two batches.
void GraphicWindowTest::batchPlotsAsSingleFrames()
{
    QFETCH(QList<quint64>, times);
    IProject project(nullptr, QString());
    GraphicWindow single(&project, BusCan1, kTitle);
    // A title of its own gives the second window its own node in the shared project.
    GraphicWindow batched(&project, BusCan1, QStringLiteral("GraphicWindow_1@1"));
    for (GraphicWindow *window : {&single, &batched}) {
        window->addSignal(QStringLiteral("Speed"), QString());
        window->addSignal(QStringLiteral("Speed"), QString());
        window->addSignal(QStringLiteral("Temp"), QString());
    }
    FrameBatch first;
    FrameBatch second;
    for (int i = 0; i < times.size(); ++i) {
        first.append(decodedAt(times.at(i), 0, quint16(100 * i + 7)));
        // The second batch starts 5000 ms later and sets the door to 1, so the curve added between
        // the batches gets values to plot.
        second.append(decodedAt(times.at(i) + 5000, 1, quint16(200 * i)));
    }
    // Checked before the first comparison, which would also hold if decoding had failed and both
    // windows had stayed empty.
    QVERIFY(first.first().data->signalValues.plan());

    for (const FrameDataWrapper &frame : first)
        single.appendFrame(frame);
    batched.appendFrames(first);
    QCOMPARE(curvePoints(batched), curvePoints(single));

    for (GraphicWindow *window : {&single, &batched})
        window->addSignal(QStringLiteral("DoorOpen"), QString());
    for (const FrameDataWrapper &frame : second)
        single.appendFrame(frame);
    batched.appendFrames(second);
    const auto points = curvePoints(batched);
    QCOMPARE(points, curvePoints(single));
    // The maps would be equal too if neither held the late curve, so its points are asked for.
    QVERIFY(!points.value(QStringLiteral("DoorOpen%1")).isEmpty());
    // The visible time range has to come out the same as well, however often it moved on the way.
    const QCPRange range =
        batched.axisRectOf(QStringLiteral("Speed%1"))->axis(QCPAxis::atBottom)->range();
    QCOMPARE(range, single.axisRectOf(QStringLiteral("Speed%1"))->axis(QCPAxis::atBottom)->range());
}

void GraphicWindowTest::pausedKeepsAxesStill()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    QCPAxis *time = window.axisRectOf(QStringLiteral("S%1"))->axis(QCPAxis::atBottom);
    window.appendFrame(frameAt(1000, {{"S", 1.0}}));
    window.appendFrame(frameAt(1100, {{"S", 1.0}}));
    // The frames plot at 0 and 100, and the visible 500 ms end 0.25 short of the newest point.
    QCOMPARE(time->range().upper, 100.0 - 0.25);
    QCOMPARE(time->range().size(), 500.0);

    window.pauseAction()->trigger();
    QVERIFY(window.isPaused());
    // While the window is paused, the point is still stored, at 500; what stands still is the
    // axis.
    window.appendFrame(frameAt(1500, {{"S", 1.0}}));
    QCOMPARE(window.curve(QStringLiteral("S%1"))->dataCount(), 3);
    QCOMPARE(time->range().upper, 100.0 - 0.25);

    window.pauseAction()->trigger();
    // After the pause the axis does not follow at once. It last moved for the point at 100; a
    // point at 150 leaves it there, and one at 200 moves it to 199.75.
    window.appendFrame(frameAt(1150, {{"S", 1.0}}));
    QCOMPARE(time->range().upper, 100.0 - 0.25);
    window.appendFrame(frameAt(1200, {{"S", 1.0}}));
    QCOMPARE(time->range().upper, 200.0 - 0.25);
}

void GraphicWindowTest::pointsPerCurveBounded()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    QCOMPARE(window.maxPointsPerCurve(), int(GraphicWindow::DefaultMaxPointsPerCurve));
    // Set before frames arrive, so that the limit holds from the first point on.
    window.setMaxPointsPerCurve(1000);
    window.addSignal(QStringLiteral("S"), QString());
    for (quint64 n = 1; n <= 5000; ++n)
        window.appendFrame(frameAt(n, {{"S", double(n)}}));
    const auto data = window.curve(QStringLiteral("S%1"))->data();
    QVERIFY(data->size() >= 1000);
    // The curve may run up to 100 points over the limit, which leaves room to drop old points in
    // groups and not one with each frame.
    QVERIFY(data->size() <= 1100);
    // The newest point must survive the trimming: time 5000 less the first frame's 1 is 4999.
    QCOMPARE((data->constEnd() - 1)->key, 4999.0);
}

// The value axis has to stretch upwards for 80.5 without letting go of -40, so both are checked
// after the last frame.
void GraphicWindowTest::valueAxisGrowsBothWays()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("T"), QString());
    window.appendFrame(frameAt(1, {{"T", -40.0}}));
    window.appendFrame(frameAt(2, {{"T", 80.5}}));
    const QCPRange range = window.axisRectOf(QStringLiteral("T%1"))->axis(QCPAxis::atLeft)->range();
    QVERIFY(range.contains(-40.0));
    QVERIFY(range.contains(80.5));
}

void GraphicWindowTest::denseDotsThinned()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.resize(900, 500);
    // Thinning depends on how closely the points lie on the screen, so the window gets a size and
    // is shown.
    window.show();
    window.addSignal(QStringLiteral("S"), QString());
    window.addSignal(QStringLiteral("T"), QString());
    // S gets a point each millisecond. With 500 ms visible on less than 900 pixels, that is under
    // two pixels from point to point, while T has one point in 100 ms.
    for (quint64 n = 0; n <= 2000; ++n) {
        window.appendFrame(frameAt(n, {{"S", 1.0}}));
        if (n % 100 == 0)
            window.appendFrame(frameAt(n, {{"T", 1.0}}));
    }
    window.plot()->replot();
    QVERIFY(window.curve(QStringLiteral("S%1"))->scatterSkip() > 0);
    QCOMPARE(window.curve(QStringLiteral("T%1"))->scatterSkip(), 0);
    // Skipping concerns the dots that are drawn. The curve still holds the whole of its 2001
    // points.
    QCOMPARE(window.curve(QStringLiteral("S%1"))->dataCount(), 2001);
}

// In separate mode each curve has a rect of its own, stacked in row order, and the time labels
// stand under the bottom one alone.
void GraphicWindowTest::separateModeTickLabels()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    QCOMPARE(window.axisMode(), int(GraphicWindow::SeparateAxisMode));
    for (const char *name : {"A", "B", "C"})
        window.addSignal(QString::fromLatin1(name), QString());
    QList<QCPAxisRect *> rects = window.plot()->axisRects();
    QCOMPARE(rects.size(), 3);
    QCOMPARE(rects.at(0), window.axisRectOf(QStringLiteral("A%1")));
    QVERIFY(!rects.at(0)->axis(QCPAxis::atBottom)->tickLabels());
    QVERIFY(!rects.at(1)->axis(QCPAxis::atBottom)->tickLabels());
    QVERIFY(rects.at(2)->axis(QCPAxis::atBottom)->tickLabels());

    // Hiding B takes its rect out of the plot, so the list of rects is fetched again. C stays at
    // the bottom and must keep its labels.
    rowBox(window, 1)->click();
    rects = window.plot()->axisRects();
    QCOMPARE(rects.size(), 2);
    QCOMPARE(rects.last(), window.axisRectOf(QStringLiteral("C%1")));
    QVERIFY(rects.last()->axis(QCPAxis::atBottom)->tickLabels());
    QCOMPARE(window.displayFlags(), (QList<bool>{true, false, true}));

    // Shown again, B returns to its place between A and C and not to the end. Otherwise the labels
    // would have to move to it.
    rowBox(window, 1)->click();
    rects = window.plot()->axisRects();
    QCOMPARE(rects.size(), 3);
    QCOMPARE(rects.at(1), window.axisRectOf(QStringLiteral("B%1")));
    QVERIFY(!rects.at(1)->axis(QCPAxis::atBottom)->tickLabels());
    QVERIFY(rects.at(2)->axis(QCPAxis::atBottom)->tickLabels());

    // All time axes move together.
    window.axisRectOf(QStringLiteral("A%1"))->axis(QCPAxis::atBottom)->setRange(10, 60);
    QCOMPARE(window.axisRectOf(QStringLiteral("C%1"))->axis(QCPAxis::atBottom)->range(),
             QCPRange(10, 60));
}

void GraphicWindowTest::singleModeShowsOneRect()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    for (const char *name : {"A", "B", "C"})
        window.addSignal(QString::fromLatin1(name), QString());
    actionNamed(&window, QStringLiteral("Difference Cursor"))->trigger();
    // Kept as a number, because the mode switch replaces the lines and a pointer to the old one
    // would be of no use afterwards.
    const double t0 = window.firstTime();
    // The current row decides which curve single mode shows, so it has to be set before the
    // switch.
    window.signalTable()->setCurrentCell(1, GraphicWindow::NameColumn);
    actionNamed(&window, QStringLiteral("Single Axis Mode"))->trigger();
    QCOMPARE(window.axisMode(), int(GraphicWindow::SingleAxisMode));
    QCOMPARE(window.plot()->axisRects(), QList<QCPAxisRect *>{window.axisRectOf(QStringLiteral("B%1"))});
    QCOMPARE(window.mainRect(), window.axisRectOf(QStringLiteral("B%1")));
    // The cursor lines are made again on the rect now shown, where they were.
    QVERIFY(window.firstLine() && window.secondLine());
    QCOMPARE(window.firstLine()->point1->key(), t0);
    QCOMPARE(window.secondLine()->point1->axisRect(), window.axisRectOf(QStringLiteral("B%1")));

    // Choosing another row swaps the rect shown. Comparing with a list of one also checks that B's
    // rect has left the plot.
    window.singleSignalSelected(window.signalTable()->model()->index(2, GraphicWindow::NameColumn));
    QCOMPARE(window.plot()->axisRects(), QList<QCPAxisRect *>{window.axisRectOf(QStringLiteral("C%1"))});

    // A curve added in single mode becomes the one shown, whichever row was chosen before.
    window.addSignal(QStringLiteral("D"), QString());
    QCOMPARE(window.plot()->axisRects(), QList<QCPAxisRect *>{window.axisRectOf(QStringLiteral("D%1"))});

    actionNamed(&window, QStringLiteral("Separate Axis Mode"))->trigger();
    // The rects that were out of the plot in single mode come back, together with the one added
    // meanwhile.
    QCOMPARE(window.plot()->axisRects().size(), 4);
    QVERIFY(window.plot()->axisRects().last()->axis(QCPAxis::atBottom)->tickLabels());
}

void GraphicWindowTest::allAxisModeMakesNoCurve()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    // The triggered signal does not carry a mode, so switchMode has to learn it from the action
    // that sent it. The test therefore makes an action with this text and triggers it.
    QAction mode(allAxisModeText);
    connect(&mode, &QAction::triggered, &window, &GraphicWindow::switchMode);
    mode.trigger();
    QCOMPARE(window.axisMode(), int(GraphicWindow::AllAxisMode));
    // In this mode adding a signal makes neither a curve nor a row.
    window.addSignal(QStringLiteral("A"), QString());
    QVERIFY(window.curveKeys().isEmpty());
    QCOMPARE(window.signalTable()->rowCount(), 0);
}

void GraphicWindowTest::cursors()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("A"), QString());
    window.changeLineAxis(window.plot()->axisRect(0)); // no lines yet: nothing happens
    // A known range fixes where the cursors start: a single line in the middle, at 150, and a pair
    // at one and two thirds, at 100 and 200.
    showRange(window, 0, 300);

    actionNamed(&window, QStringLiteral("Measurement Cursor"))->trigger();
    QCOMPARE(window.cursorType(), int(GraphicWindow::MeasurementCursor));
    QVERIFY(window.firstLine());
    QVERIFY(!window.secondLine());
    QCOMPARE(window.firstLine()->point1->key(), 150.0);
    QCOMPARE(window.textLabel()->text(), QStringLiteral("  Time:\n  t:150.000ms"));

    // Changing the type moves the first line as well, from 150 to 100, so the text has to be
    // written anew with both times and their difference.
    actionNamed(&window, QStringLiteral("Difference Cursor"))->trigger();
    QVERIFY(window.secondLine());
    QCOMPARE(window.firstLine()->point1->key(), 100.0);
    QCOMPARE(window.secondLine()->point1->key(), 200.0);
    QCOMPARE(window.textLabel()->text(),
             QStringLiteral("  t0=100.000 ms\n  t1=200.000 ms\n  dt=100.000 ms"));
    QCOMPARE(window.firstLine()->point1->axisRect(), window.plot()->axisRect(0));
    // The overlay layer has a paint buffer of its own in QCustomPlot, so lines on it can be
    // redrawn without drawing the curves again.
    QCOMPARE(window.firstLine()->layer()->name(), QStringLiteral("overlay"));

    // A second rect above keeps the lines on axis rect 0.
    window.addSignal(QStringLiteral("B"), QString());
    QCOMPARE(window.secondLine()->point1->axisRect(), window.plot()->axisRect(0));

    actionNamed(&window, QStringLiteral("No Cursor"))->trigger();
    // Both pointers are null without a cursor, so code that asks for the lines has to check them
    // first.
    QVERIFY(!window.firstLine());
    QVERIFY(!window.secondLine());
    QCOMPARE(window.cursorType(), int(GraphicWindow::NoCursor));
}

void GraphicWindowTest::pressFarFromLineDoesNotGrab()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.resize(900, 500);
    window.show();
    window.addSignal(QStringLiteral("A"), QString());
    showRange(window, 0, 300);
    actionNamed(&window, QStringLiteral("Difference Cursor"))->trigger();
    // coordToPixel needs a plot that has been laid out, so the replot comes before the events are
    // built.
    window.plot()->replot();
    QCPAxis *time = window.plot()->axisRect(0)->axis(QCPAxis::atBottom);
    const int y = window.plot()->axisRect(0)->center().y();

    // 150 lies midway between the lines at 100 and 200, too far from either to take hold of it.
    // Neither gets selected, and a drag still moves the plot.
    QMouseEvent far(QEvent::MouseButtonPress, QPointF(time->coordToPixel(150), y), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    window.mousePressedTrigger(&far);
    QVERIFY(!window.firstLine()->selected());
    QVERIFY(!window.secondLine()->selected());
    QVERIFY(window.plot()->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(!window.tracerOf(window.curve(QStringLiteral("A%1")))->visible());

    // 3 ms beside the line at 100 is less than 9 pixels in a window 900 wide, near enough to grab
    // it. Range dragging has to go off then, or the plot would move along with the line.
    QMouseEvent near(QEvent::MouseButtonPress, QPointF(time->coordToPixel(103), y),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    window.mousePressedTrigger(&near);
    QVERIFY(window.firstLine()->selected());
    QVERIFY(!window.plot()->interactions().testFlag(QCP::iRangeDrag));

    // A move event has no button of its own, so the held button is given in the set of buttons.
    QMouseEvent drag(QEvent::MouseMove, QPointF(time->coordToPixel(120), y), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    window.moveLocation(&drag);
    QVERIFY(window.cursorText()->visible());
    // The line follows the pointer in pixels, so it lands near 120 and need not hit it exactly.
    QVERIFY(qAbs(window.firstTime() - 120.0) < 1.0);

    // Letting go has to undo what the grab changed: the line is deselected, the text beside it
    // hidden and range dragging switched on again.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(time->coordToPixel(120), y),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    window.mouseReleaseTrigger(&release);
    QVERIFY(!window.firstLine()->selected());
    QVERIFY(!window.cursorText()->visible());
    QVERIFY(window.plot()->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(window.textLabel()->text().startsWith(QStringLiteral("  t0=")));
}

void GraphicWindowTest::wheelStopsAtFinestDivision()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.resize(900, 500);
    window.addSignal(QStringLiteral("A"), QString());
    QCPAxis *time = window.plot()->axisRect(0)->axis(QCPAxis::atBottom);
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(0.03);
    // Keeps the ticker from changing the step to suit the range, so the ticks stay 0.03 apart.
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    time->setTicker(ticker);
    time->setRange(0, 0.3);
    window.plot()->replot();
    // A division is the distance between two ticks over the tick count. The ticker's count is 5
    // unless set, so this is 0.03 / 5 = 0.006. The ticks come from a drawn plot, hence the replot
    // before.
    QVERIFY(qAbs(window.division() - 0.006) < 1e-9);

    // Sends one wheel event and tells whether zooming is allowed afterwards. A delta of 120 is one
    // notch that zooms in, -120 one that zooms out.
    auto wheel = [&window](int delta) {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        window.mouseWheelTrigger(&event);
        return window.plot()->interactions().testFlag(QCP::iRangeZoom);
    };
    // Zooming in is refused at this division by switching the interaction off. Turning the wheel
    // the other way has to switch it on again, or the user could not leave the finest zoom.
    QVERIFY(!wheel(120));
    QVERIFY(wheel(-120));
}

void GraphicWindowTest::rangeLabel_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QVector<double>>("ticks");
    QTest::addColumn<int>("tickCount");
    QTest::addColumn<QString>("text");
    // The distance between two ticks is split by the tick count: 2000 / 5 = 400 ms.
    QTest::newRow("ms") << 0.0 << 10000.0 << QVector<double>{0, 2000, 4000} << 5
                        << "  Begin: 0.000 ms\n  End: 10000.000 ms\n  Div: 400.000 ms";
    QTest::newRow("s") << 0.0 << 50000.0 << QVector<double>{0, 10000} << 5
                       << "  Begin: 0.000 s\n  End: 50.000 s\n  Div: 2.000 s";
    // 5000 / 5 is exactly 1000 ms, which already counts as seconds. Begin and end change unit
    // along with the division, so -500 reads as -0.500 s.
    QTest::newRow("exactly 1000 ms") << -500.0 << 9500.0 << QVector<double>{0, 5000} << 5
                                     << "  Begin: -0.500 s\n  End: 9.500 s\n  Div: 1.000 s";
    // A single tick gives no distance and so no division. The empty text tells the test to expect
    // that divisionFromTicks returns false.
    QTest::newRow("one tick") << 0.0 << 1.0 << QVector<double>{0} << 5 << QString();
}

void GraphicWindowTest::rangeLabel()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QVector<double>, ticks);
    QFETCH(int, tickCount);
    QFETCH(QString, text);
    double division = -1;
    const bool ok = GraphicWindow::divisionFromTicks(ticks, tickCount, division);
    QCOMPARE(ok, !text.isEmpty());
    if (ok)
        QCOMPARE(GraphicWindow::rangeLabelText(lower, upper, division), text);

    // The same through a plot whose axis lays out those ticks.
    if (!ok)
        return;
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.resize(900, 500);
    window.addSignal(QStringLiteral("A"), QString());
    QCPAxis *time = window.plot()->axisRect(0)->axis(QCPAxis::atBottom);
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    // Takes the first two ticks, which is why the row with one tick has left the test by now.
    ticker->setTickStep(ticks.at(1) - ticks.at(0));
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    ticker->setTickCount(tickCount);
    time->setTicker(ticker);
    time->setRange(lower, upper);
    window.plot()->replot();
    // No frame has arrived, so the label has to follow from the range and the drawn ticks alone.
    QCOMPARE(window.textLabel()->text(), text);
}

void GraphicWindowTest::differenceLabel()
{
    // The difference is t1 - t0 and keeps its sign: 95.5 - 120 = -24.5.
    QCOMPARE(GraphicWindow::differenceLabelText(120, 95.5),
             QStringLiteral("  t0=120.000 ms\n  t1=95.500 ms\n  dt=-24.500 ms"));
    QCOMPARE(GraphicWindow::measurementLabelText(150), QStringLiteral("  Time:\n  t:150.000ms"));
}

void GraphicWindowTest::styles()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("A"), QString());
    window.addSignal(QStringLiteral("B"), QString());
    // A menu choice applies to the curves already in the window, not just to a selected one, so
    // both are checked below.
    actionNamed(&window, QStringLiteral("StepLeft"))->trigger();
    actionNamed(&window, QStringLiteral("Diamond"))->trigger();
    for (const QString &key : window.curveKeys()) {
        QCOMPARE(window.curve(key)->lineStyle(), QCPGraph::lsStepLeft);
        QCOMPARE(window.curve(key)->scatterStyle().shape(), QCPScatterStyle::ssDiamond);
        QCOMPARE(window.curve(key)->scatterStyle().size(), 5.0);
    }
    // A CAN window does not offer to change a value. saveFlexRayKey checks that the action is
    // visible in a FlexRay window.
    QVERIFY(!window.changeValueAction()->isVisible());
}

void GraphicWindowTest::addingACurveOnlyReads()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    // The frame comes from the cache and is shared, so enabling it or touching its payload while a
    // curve is added would reach its other users.
    const QSharedPointer<XFrameData> frame = dbcFrame(291);
    QVERIFY(!frame->isEnabled());
    const QByteArray payload = frame->data();
    window.addPickedSignal(QStringLiteral("Speed"), frame, BusCan1, QString());
    QVERIFY(!frame->isEnabled());
    QCOMPARE(frame->data(), payload);

    const CurveEntry *entry = window.curveEntryOf(QStringLiteral("Speed%1"));
    QVERIFY(entry);
    QCOMPARE(entry->frame, frame);
    // The path passed above is empty, so unit and limits have to come from the frame's description
    // in the database.
    QCOMPARE(entry->unit, QStringLiteral("km/h"));
    QCOMPARE(entry->minimum, 0.0);
    QCOMPARE(entry->maximum, 6553.5);
}

void GraphicWindowTest::pickerAddsCurve()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    XDialogDbcSignalSelect picker(&project);
    // The timer fires once the dialog's own loop runs, so the signal may still be picked after the
    // timer is set.
    QTimer::singleShot(0, &picker, &QDialog::reject);
    picker.setSelectedSignal(QStringLiteral("Temp"), 291, FibexFrameKey(), BusCan1);
    window.addSignalFromPicker(&picker);
    QVERIFY(window.curveKeys().isEmpty());

    QTimer::singleShot(0, &picker, &QDialog::accept);
    window.addSignalFromPicker(&picker);
    QCOMPARE(window.curveKeys(), QStringList{"Temp%1"});
    QCOMPARE(window.curveEntryOf(QStringLiteral("Temp%1"))->unit, QStringLiteral("degC"));

    // Accepting without a selection must leave the number of curves at 1.
    picker.clearSelection();
    QTimer::singleShot(0, &picker, &QDialog::accept);
    window.addSignalFromPicker(&picker);
    QCOMPARE(window.curveKeys().size(), 1);
}

void GraphicWindowTest::valueTicksFromDescriptions()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    // Added with its frame, because the descriptions that become axis ticks belong to the signal
    // in that frame. The name alone would not lead to them.
    window.addPickedSignal(QStringLiteral("Gear"), dbcFrame(291), BusCan1, QString());
    const auto ticker = window.axisRectOf(QStringLiteral("Gear%1"))
                            ->axis(QCPAxis::atLeft)
                            ->ticker()
                            .dynamicCast<QCPAxisTickerText>();
    QVERIFY(ticker);
    // Gear has a factor of 2: each description sits where its raw value plots.
    const QMap<double, QString> expected{{0, "Park"}, {2, "Reverse"}, {4, "Drive"}};
    QCOMPARE(ticker->ticks(), expected);
    QCOMPARE(window.curveEntryOf(QStringLiteral("Gear%1"))->valueTexts,
             (QStringList{"Park", "Reverse", "Drive"}));
    QVERIFY(window.curveEntryOf(QStringLiteral("Gear%1"))->choice);
}

void GraphicWindowTest::removeFromList()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addPickedSignal(QStringLiteral("Speed"), dbcFrame(291), BusCan1, QString());
    window.addPickedSignal(QStringLiteral("Temp"), dbcFrame(291), BusCan1, QString());
    // The rows are now Speed%1, Temp%1 and Speed%2. Removing the first leaves a gap in the numbers
    // of Speed, and the other Speed curve has to keep its key.
    window.addPickedSignal(QStringLiteral("Speed"), dbcFrame(291), BusCan1, QString());
    QCPGraph *removed = window.curve(QStringLiteral("Speed%1"));
    QVERIFY(removed);

    // The menu records its source from the sender; ask through the splitter.
    emit window.splitter()->customContextMenuRequested(QPoint(5, 5));
    window.menu()->hide();
    // With the list as the source, the selected rows are removed. The selection is cleared first,
    // so that row 0 is the one that goes.
    window.signalTable()->clearSelection();
    window.signalTable()->item(0, GraphicWindow::NameColumn)->setSelected(true);
    window.onRemoveSignal();

    // curveKeys gives the keys sorted and not in row order, so Speed%2 stands before Temp%1.
    QCOMPARE(window.curveKeys(), (QStringList{"Speed%2", "Temp%1"}));
    QCOMPARE(window.signalTable()->rowCount(), 2);
    // Flags, entries, rects, graphs and the use count are kept side by side, and a removal has to
    // reach each of them. A flag left behind, for example, would shift the flags against the rows.
    QCOMPARE(window.displayFlags().size(), 2);
    QCOMPARE(window.curveEntries().size(), 2);
    QVERIFY(!window.curveEntryOf(QStringLiteral("Speed%1")));
    QVERIFY(!window.axisRectOf(QStringLiteral("Speed%1")));
    QCOMPARE(window.plot()->graphCount(), 2);
    QCOMPARE(window.plot()->axisRects().size(), 2);
    QCOMPARE(window.useCount(QStringLiteral("Speed")), 1);
    QVERIFY(window.plot()->axisRects().last()->axis(QCPAxis::atBottom)->tickLabels());
    QVERIFY(window.mainRect());

    // Remove everything: an empty rect stays for the cursors.
    window.signalTable()->selectAll();
    window.onRemoveSignal();
    QCOMPARE(window.signalTable()->rowCount(), 0);
    QCOMPARE(window.plot()->axisRects().size(), 1);
    QVERIFY(window.curveEntries().isEmpty());
    // A frame for a removed signal must pass without a curve to go to.
    window.appendFrame(frameAt(10, {{"Speed", 1.0}}));
}

void GraphicWindowTest::removeSelectedInPlot()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.resize(900, 500);
    window.addSignal(QStringLiteral("A"), QString());
    window.addSignal(QStringLiteral("B"), QString());
    window.plot()->replot();
    window.curve(QStringLiteral("A%1"))->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
    window.appendFrame(frameAt(10, {{"A", 1.0}}));
    // Selected again now that the curve has its first point, which the range from 0 to 1 covers.
    window.curve(QStringLiteral("A%1"))->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
    QVERIFY(window.curve(QStringLiteral("A%1"))->selected());

    const QPoint inside = window.plot()->axisRect(0)->center();
    // This time the menu is opened from the plot, so the removal goes by the curve selected there.
    // The test selects no row in the table, yet the row of A has to go with its curve.
    emit window.plot()->customContextMenuRequested(inside);
    window.menu()->hide();
    window.onRemoveSignal();
    QCOMPARE(window.curveKeys(), QStringList{"B%1"});
    QCOMPARE(window.signalTable()->rowCount(), 1);
    QCOMPARE(window.signalKeyOfRow(0), QStringLiteral("B%1"));
    QCOMPARE(window.displayFlags().size(), 1);
}

// The text in the table is a display name. After a rename the curve still has the key S%1 and
// still takes the values of signal S.
void GraphicWindowTest::renameKeepsFollowing()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    window.addSignal(QStringLiteral("S"), QString());
    QCOMPARE(window.displayName(QStringLiteral("S%1")), QStringLiteral("S"));
    window.signalTable()->item(0, GraphicWindow::NameColumn)->setText(QStringLiteral("front speed"));
    QCOMPARE(window.displayName(QStringLiteral("S%1")), QStringLiteral("front speed"));
    window.appendFrame(frameAt(10, {{"S", 1.0}}));
    QCOMPARE(window.curve(QStringLiteral("S%1"))->dataCount(), 1);
}

void GraphicWindowTest::saveAndLoadCan()
{
    // The process id keeps runs at the same time apart. The file is removed before use as well as
    // at the end, because a failed check leaves the test early and the file behind.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("corvane_graphic_%1.pelm")
                                                             .arg(QCoreApplication::applicationPid()));
    QFile::remove(path);
    {
        IProject project(nullptr, QString());
        GraphicWindow window(&project, BusCan1, kTitle);
        window.addPickedSignal(QStringLiteral("Speed"), dbcFrame(291), BusCan1, QString());
        window.addPickedSignal(QStringLiteral("Speed"), dbcFrame(291), BusCan1, QString());
        window.signalTable()->item(1, GraphicWindow::NameColumn)->setText(QStringLiteral("rear"));
        window.saveConfig();
        // A frame node is named by the window's title and the frame's id. Its children have the
        // curve keys as names and the row texts as values.
        ProjectStoreNode *frame = window.configNode()->child(kTitle + QStringLiteral("_291"));
        QCOMPARE(frame->children().keys(), (QStringList{"Speed%1", "Speed%2"}));
        QCOMPARE(frame->child(QStringLiteral("Speed%2"))->value, QStringLiteral("rear"));
        QVERIFY(project.projectStore()->save(&path));
    }
    // The first window and its project are gone at the end of the block, so what is checked from
    // here on was read from the file.
    IProject reopened(nullptr, path);
    GraphicWindow window(&reopened, BusCan1, kTitle);
    QCOMPARE(window.signalTable()->rowCount(), 2);
    QCOMPARE(window.signalTable()->item(0, GraphicWindow::NameColumn)->text(), QStringLiteral("Speed"));
    QCOMPARE(window.signalTable()->item(1, GraphicWindow::NameColumn)->text(), QStringLiteral("rear"));
    QCOMPARE(window.curveEntries().size(), 2);
    // The file holds the id, not the frame; loading has to find the frame again in the database.
    QCOMPARE(window.curveEntryOf(QStringLiteral("Speed%2"))->frame->id(), 291u);
    window.appendFrame(frameAt(10, {{"Speed", 1.0}}));
    QCOMPARE(window.curve(QStringLiteral("Speed%2"))->dataCount(), 1);
    QFile::remove(path);
}

void GraphicWindowTest::saveFlexRayKey()
{
    IProject project(nullptr, QString());
    {
        GraphicWindow window(&project, BusFlexRay1, kTitle);
        QVERIFY(window.changeValueAction()->isVisible());
        window.addPickedSignal(QStringLiteral("Pressure"), fibexFrame(), BusFlexRay1, QString());
        window.saveConfig();
        QCOMPARE(window.configNode()->children().keys(), QStringList{kTitle + "_10_0_1"});
    }
    ProjectStoreNode *node =
        project.projectStore()->root()->child(QStringLiteral("GraphicWindows"))->child(kTitle);
    // A FlexRay frame takes slot, base cycle and repetition. A key with two parts does not name
    // one, so the curve below it has to be skipped on loading.
    node->child(QStringLiteral("10_0"))->child(QStringLiteral("Bad%1"))->setValue(QStringLiteral("x"));
    // Made on the same project, so this window reads the store in memory and no file is needed.
    GraphicWindow window(&project, BusFlexRay1, kTitle);
    QCOMPARE(window.curveKeys(), QStringList{"Pressure%1"});
    QCOMPARE(window.curveEntryOf(QStringLiteral("Pressure%1"))->unit, QString());
}

// Each window's frame nodes are its own: the project file keeps a node's
// entries in a section named by the node's key alone.
void GraphicWindowTest::windowsKeepCurvesOfOneFrameApart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("apart.pelm"));
    const QString second = QStringLiteral("GraphicWindow_1@1");
    {
        IProject project(nullptr, QString());
        GraphicWindow first(&project, BusCan1, kTitle);
        GraphicWindow other(&project, BusCan1, second);
        // Both windows plot a signal of frame 291. If both nodes were named 291, the file would
        // hold one section for the two windows, and Speed and Temp would turn up together in it.
        first.addPickedSignal(QStringLiteral("Speed"), dbcFrame(291), BusCan1, QString());
        other.addPickedSignal(QStringLiteral("Temp"), dbcFrame(291), BusCan1, QString());
        first.saveConfig();
        other.saveConfig();
        QVERIFY(project.projectStore()->save(&path));
    }
    IProject reopened(nullptr, path);
    GraphicWindow first(&reopened, BusCan1, kTitle);
    GraphicWindow other(&reopened, BusCan1, second);
    QCOMPARE(first.curveKeys(), QStringList{"Speed%1"});
    QCOMPARE(other.curveKeys(), QStringList{"Temp%1"});

    // A file written before holds the bare frame key; it still loads.
    ProjectStoreNode *old = reopened.projectStore()->root()->child(QStringLiteral("GraphicWindows"))
                                ->child(QStringLiteral("GraphicWindow_1@2"));
    old->child(QStringLiteral("291"))->child(QStringLiteral("Gear%1"))->setValue(QStringLiteral("gear"));
    // Here the constructor has to accept a frame node without the title in front and still find
    // frame 291.
    GraphicWindow older(&reopened, BusCan1, QStringLiteral("GraphicWindow_1@2"));
    QCOMPARE(older.curveKeys(), QStringList{"Gear%1"});
    QCOMPARE(older.curveEntryOf(QStringLiteral("Gear%1"))->frame->id(), 291u);
}

// Saving empties the window's node and writes its curves again: a curve
// removed since the file was read does not come back from the file.
void GraphicWindowTest::removedCurveStaysRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("removed.pelm"));
    {
        IProject project(nullptr, QString());
        GraphicWindow window(&project, BusCan1, kTitle);
        window.addPickedSignal(QStringLiteral("Speed"), dbcFrame(291), BusCan1, QString());
        window.addPickedSignal(QStringLiteral("Temp"), dbcFrame(291), BusCan1, QString());
        window.saveConfig();
        QVERIFY(project.projectStore()->save(&path));
    }
    IProject reopened(nullptr, path);
    {
        GraphicWindow window(&reopened, BusCan1, kTitle);
        emit window.splitter()->customContextMenuRequested(QPoint(5, 5));
        window.menu()->hide();
        window.signalTable()->clearSelection();
        // Row 1 is Temp, since the curves come back from the store in the order of their names.
        window.signalTable()->item(1, GraphicWindow::NameColumn)->setSelected(true);
        window.onRemoveSignal();
        window.saveConfig();
        QCOMPARE(window.configNode()->child(kTitle + "_291")->children().keys(), QStringList{"Speed%1"});
    }
    GraphicWindow again(&reopened, BusCan1, kTitle);
    QCOMPARE(again.curveKeys(), QStringList{"Speed%1"});
}

// Curves of one signal added and removed in any order: each keeps a key of
// its own, follows its signal's frames, survives clicks in either axis mode
// and a switch between them, and comes back from the project file.
void GraphicWindowTest::curvesKeepTheirOwnKeys_data()
{
    QTest::addColumn<QString>("startMode");
    QTest::addColumn<QStringList>("steps");
    // "+X" adds signal X, "-n" removes the row n.
    const QStringList removeFirst{"+Speed", "+Speed", "-0", "+Speed"};
    const QStringList removeSecond{"+Speed", "+Speed", "-1", "+Speed"};
    // The rows go from Speed, Temp, Speed to Temp, Speed, then to Temp, Speed, Speed and back to
    // Temp, Speed. At the end they are Temp, Speed, Temp, Speed, with two curves of each signal.
    const QStringList between{"+Speed", "+Temp", "+Speed", "-0", "+Speed", "-2", "+Temp", "+Speed"};
    const QStringList allGone{"+Speed", "+Speed", "-1", "-0", "+Speed", "+Speed"};
    for (const QString &mode : {separateAxisModeText, singleAxisModeText}) {
        const QString suffix = mode == singleAxisModeText ? QStringLiteral(", single axis") : QStringLiteral(", separate axes");
        QTest::newRow(qPrintable("add twice, remove the first, add again" + suffix)) << mode << removeFirst;
        QTest::newRow(qPrintable("add twice, remove the second, add again" + suffix)) << mode << removeSecond;
        QTest::newRow(qPrintable("another signal between" + suffix)) << mode << between;
        QTest::newRow(qPrintable("all removed, added again" + suffix)) << mode << allGone;
    }
}

void GraphicWindowTest::curvesKeepTheirOwnKeys()
{
    QFETCH(QString, startMode);
    QFETCH(QStringList, steps);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("keys.pelm"));
    QStringList names;
    {
        IProject project(nullptr, QString());
        GraphicWindow window(&project, BusCan1, kTitle);
        window.resize(900, 500);
        window.show();
        actionNamed(&window, startMode)->trigger();
        const QString otherMode = startMode == singleAxisModeText ? separateAxisModeText : singleAxisModeText;
        // The first frame sets the zero at 1000, so a point lies at time - 1000. This has to hold
        // also after the curves were removed in between: a later curve does not start a new time
        // axis.
        quint64 time = 1000;
        for (const QString &step : qAsConst(steps)) {
            if (step.startsWith(QLatin1Char('+'))) {
                window.addPickedSignal(step.mid(1), dbcFrame(291), BusCan1, QString());
            } else {
                // As in removeFromList, the menu request tells the window that the list is the
                // source of the removal.
                emit window.splitter()->customContextMenuRequested(QPoint(5, 5));
                window.menu()->hide();
                window.signalTable()->clearSelection();
                window.signalTable()->item(step.mid(1).toInt(), GraphicWindow::NameColumn)->setSelected(true);
                window.onRemoveSignal();
            }
            // Clicks in this mode, in the other one and back in this one.
            window.appendFrame(frameAt(time, {{"Speed", 12.5}, {"Temp", 21.0}}));
            clickAround(window);
            // The switches rebuild which rects are in the plot, so the clicks in the other mode
            // meet a different layout with the same curves.
            for (const QString &mode : {otherMode, startMode}) {
                actionNamed(&window, mode)->trigger();
                clickAround(window);
            }
            // Hidden curves are checked too. One that lost its signal through a click or a switch
            // would still end at an older point.
            QCOMPARE(curvesWithoutPointAt(window, double(time - 1000)), QStringList());
            time += 500;

            // The set drops duplicates, so its size equals the number of rows just when no two
            // rows share a key. Graphs and entries have to agree with that number.
            QSet<QString> keys;
            for (int row = 0; row < window.signalTable()->rowCount(); ++row)
                keys.insert(window.signalKeyOfRow(row));
            QCOMPARE(keys.size(), window.signalTable()->rowCount());
            QCOMPARE(window.plot()->graphCount(), window.signalTable()->rowCount());
            QCOMPARE(window.curveEntries().size(), window.signalTable()->rowCount());
        }
        window.appendFrame(frameAt(time, {{"Speed", 13.0}, {"Temp", 22.0}}));
        QCOMPARE(curvesWithoutPointAt(window, double(time - 1000)), QStringList());

        for (int row = 0; row < window.signalTable()->rowCount(); ++row) {
            // The row number makes the names distinct, so that two curves of one signal can be
            // told apart after loading.
            const QString name = QStringLiteral("%1 #%2").arg(window.signalTable()->item(row, GraphicWindow::NameColumn)->text()).arg(row);
            window.signalTable()->item(row, GraphicWindow::NameColumn)->setText(name);
            names << name;
        }
        window.saveConfig();
        QVERIFY(project.projectStore()->save(&path));
    }
    IProject reopened(nullptr, path);
    GraphicWindow window(&reopened, BusCan1, kTitle);
    QStringList back;
    for (int row = 0; row < window.signalTable()->rowCount(); ++row)
        back << window.signalTable()->item(row, GraphicWindow::NameColumn)->text();
    // Loading may list the curves in another order than the one they were added in, so both lists
    // are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::sort(back.begin(), back.end());
    QCOMPARE(back, names);
    // The new window has its own zero, so its first frame plots at 0 although its time is 10.
    window.appendFrame(frameAt(10, {{"Speed", 1.0}, {"Temp", 2.0}}));
    QCOMPARE(curvesWithoutPointAt(window, 0.0), QStringList());
}

// Curves whose database is not loaded when the window is made stay in the
// project through a save, and are plotted once the database is back.
void GraphicWindowTest::curvesWaitForTheirDatabase_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<QString>("signal");
    QTest::newRow("CAN") << int(BusCan1) << "Speed";
    QTest::newRow("FlexRay") << int(BusFlexRay1) << "Pressure";
}

void GraphicWindowTest::curvesWaitForTheirDatabase()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QString, signal);
    const bool flexRay = interfaceIndex == BusFlexRay1;
    // Loads the database of the bus under test again, so that the tests that follow find it.
    auto reload = [flexRay] {
        if (flexRay)
            DataBaseManager::instance()->loadFibex(CorvaneTest::dataPath(QStringLiteral("graphicwindow.xml")),
                                                   BusFlexRay1);
        else
            DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("graphicwindow.dbc")),
                                                 BusCan1);
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("waiting.pelm"));
    {
        IProject project(nullptr, QString());
        GraphicWindow window(&project, interfaceIndex, kTitle);
        window.addPickedSignal(signal, flexRay ? fibexFrame() : dbcFrame(291), interfaceIndex, QString());
        window.signalTable()->item(0, GraphicWindow::NameColumn)->setText(QStringLiteral("front"));
        window.saveConfig();
        QVERIFY(project.projectStore()->save(&path));
    }

    // Unloaded after the file is written and before it is opened again, so the window meets
    // entries whose frame it cannot look up.
    if (flexRay)
        DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    else
        DataBaseManager::instance()->unloadDbc(BusCan1);
    {
        IProject missing(nullptr, path);
        GraphicWindow window(&missing, interfaceIndex, kTitle);
        // The results are kept and checked after reload. A failing QVERIFY returns at once and
        // would leave the later tests without the database.
        const bool empty = window.curveKeys().isEmpty();
        window.saveConfig();
        // Without a path the project goes back to the file it was opened from, which is opened
        // once more below.
        const bool saved = missing.projectStore()->save();
        reload();
        QVERIFY(empty);
        QVERIFY(saved);
    }

    IProject back(nullptr, path);
    GraphicWindow window(&back, interfaceIndex, kTitle);
    // The curve has passed through a save by a window that could not plot it, and has to come back
    // with its key and its name.
    QCOMPARE(window.curveKeys(), QStringList{signal + "%1"});
    QCOMPARE(window.signalTable()->item(0, GraphicWindow::NameColumn)->text(), QStringLiteral("front"));
    QVERIFY(window.curveEntryOf(signal + "%1")->frame);

    // A curve plotted meanwhile under the same key does not push the kept
    // one out.
    if (flexRay)
        DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    else
        DataBaseManager::instance()->unloadDbc(BusCan1);
    // Made while the database is away, so it keeps the stored curve without plotting it. The curve
    // picked after the reload is new to the window and may be given the same key.
    GraphicWindow waiting(&back, interfaceIndex, kTitle);
    reload();
    waiting.addPickedSignal(signal, flexRay ? fibexFrame() : dbcFrame(291), interfaceIndex, QString());
    waiting.saveConfig();
    const ProjectStoreNode::ChildMap &frames = waiting.configNode()->children();
    // One frame node with two children: the kept curve and the new one. Children are told apart by
    // name, so saving has to give one of them another key.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first()->children().size(), 2);
}

// A LIN curve has no configured frame; it is saved under its frame's
// identifier and follows its signal by name when it comes back, with or
// without a database. Entries without curves, as older files hold, go.
void GraphicWindowTest::linWindowSavesItsCurves()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lin.pelm"));
    {
        IProject project(nullptr, QString());
        GraphicWindow window(&project, BusLin1, kTitle);
        // The identifier is passed in place of a frame and becomes the frame key in decimal: 0x21
        // is 33.
        window.addPickedSignal(QStringLiteral("DoorLock"), {}, BusLin1, QString(), 0x21);
        window.addPickedSignal(QStringLiteral("DoorLock"), {}, BusLin1, QString(), 0x21);
        window.signalTable()->item(1, GraphicWindow::NameColumn)->setText(QStringLiteral("rear"));
        // An entry with a value but no children below it, which the next save has to drop.
        window.configNode()->child(QStringLiteral("old"))->setValue(QStringLiteral("1"));
        window.saveConfig();
        QCOMPARE(window.configNode()->children().keys(), QStringList{kTitle + "_33"});
        QVERIFY(project.projectStore()->save(&path));
    }
    IProject reopened(nullptr, path);
    GraphicWindow window(&reopened, BusLin1, kTitle);
    QCOMPARE(window.curveKeys(), (QStringList{"DoorLock%1", "DoorLock%2"}));
    QCOMPARE(window.signalTable()->item(1, GraphicWindow::NameColumn)->text(), QStringLiteral("rear"));
    QCOMPARE(window.curveEntryOf(QStringLiteral("DoorLock%2"))->frameKey, QStringLiteral("33"));
    // The test loads no LIN database, so the signal's name alone has to lead the value to the
    // curve.
    window.appendFrame(frameAt(10, {{"DoorLock", 1.0}}));
    QCOMPARE(window.curve(QStringLiteral("DoorLock%1"))->dataCount(), 1);

    // Saved again, the curves stay where they were.
    window.saveConfig();
    QCOMPARE(window.configNode()->child(kTitle + "_33")->children().keys(),
             (QStringList{"DoorLock%1", "DoorLock%2"}));
}

void GraphicWindowTest::removeConfigDropsNode()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusCan1, kTitle);
    // A curve below a frame node gives removeConfig more than one level to take away.
    window.configNode()->child(QStringLiteral("291"))->child(QStringLiteral("Speed%1"));
    window.removeConfig();
    // Looked up in children(), since child() would make the node again and hide a failure.
    QVERIFY(!project.projectStore()->root()->child(QStringLiteral("GraphicWindows"))->children().contains(kTitle));
}

void GraphicWindowTest::changeValueDialogPerCurve()
{
    IProject project(nullptr, QString());
    GraphicWindow window(&project, BusFlexRay1, kTitle);
    window.addPickedSignal(QStringLiteral("BrakeState"), fibexFrame(), BusFlexRay1, QString());
    window.addPickedSignal(QStringLiteral("Pressure"), fibexFrame(), BusFlexRay1, QString());

    window.signalTable()->clearSelection();
    window.signalTable()->item(0, GraphicWindow::NameColumn)->setSelected(true);
    window.signalValueChange();
    QWidget *first = window.valueDialog(QStringLiteral("BrakeState%1"));
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("Change Value"));
    // The dialog does not block, so signalValueChange returns while it is open and dialogs of
    // several curves can stand side by side.
    QVERIFY(!first->isModal());
    window.signalValueChange();
    // Asking again for the same curve has to lead to the open dialog and not to a second one.
    QCOMPARE(window.valueDialog(QStringLiteral("BrakeState%1")), first);

    window.signalTable()->clearSelection();
    window.signalTable()->item(1, GraphicWindow::NameColumn)->setSelected(true);
    window.signalValueChange();
    QVERIFY(window.valueDialog(QStringLiteral("Pressure%1")));
    QVERIFY(window.valueDialog(QStringLiteral("Pressure%1")) != first);

    // Removing the curve takes its dialog with it.
    QPointer<QWidget> watched(first);
    emit window.splitter()->customContextMenuRequested(QPoint(5, 5));
    window.menu()->hide();
    window.signalTable()->clearSelection();
    window.signalTable()->item(0, GraphicWindow::NameColumn)->setSelected(true);
    window.onRemoveSignal();
    QVERIFY(watched.isNull());
}

void GraphicWindowTest::mixedBusNames()
{
    IProject project(nullptr, QString());
    project.setCurrentInterface(BusAll);
    GraphicWindow window(&project, BusAll, kTitle);
    window.addSignal(QStringLiteral("Speed"),
                     GraphicWindow::signalPath(BusCan1, QStringLiteral("Gateway"),
                                               QStringLiteral("BodyStatus"), QStringLiteral("Speed")));
    QCPGraph *curve = window.curve(QStringLiteral("Speed%1"));
    // On the mixed bus the same signal name can occur in several frames, so the curve's name joins
    // bus, frame, signal and number. Gateway is left out here but kept in the identity stored with
    // the row.
    QCOMPARE(curve->name(), QStringLiteral("CANBodyStatusSpeed%1"));
    QCOMPARE(window.signalTable()->item(0, GraphicWindow::NameColumn)->data(GraphicWindow::IdentityRole).toString(),
             QStringLiteral("CAN::Gateway::BodyStatus::Speed%1"));

    FrameDataWrapper frame = frameAt(10, {{"Speed", 4.0}});
    // frameAt sets no frame name. It is given here because the curve belongs to a signal of
    // BodyStatus and not to any Speed.
    frame.data->name = QStringLiteral("BodyStatus");
    window.appendFrame(frame);
    QCOMPARE(curve->dataCount(), 1);

    // A path without four parts leaves the curve without a row.
    window.addSignal(QStringLiteral("Odd"), QStringLiteral("CAN::Odd"));
    QVERIFY(window.curve(QStringLiteral("Odd%1")));
    // The count stays at the one row of Speed, so on the mixed bus there can be more curves than
    // rows.
    QCOMPARE(window.signalTable()->rowCount(), 1);
}

CORVANE_TEST_CLASS(GraphicWindowTest);
#include "tst_graphicwindow.moc"
