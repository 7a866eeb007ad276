/*
 * Exercises the trace table's model, alone and behind a TraceView. In the normal mode addFrame()
 * only queues a row and onFramesArrived() publishes the queue and applies the row limit, while in
 * the by-identifier mode a frame creates or overwrites its row at once. Counts per key are kept
 * apart from the rows, so hidden and paused frames are still counted. Child rows come into being
 * when a row is expanded, which is why the tests on expansion need a view. Signal spies check that
 * updates reach the view as inserted and removed rows, because a reset would lose the expanded
 * state.
 */
#include "testregistry.h"
#include "tracetestframes.h"

#include <project/projectstore.h>
#include <views/tracemodel.h>
#include <views/traceview.h>
#include <views/tvfilter.h>

#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using TraceTest::frame;

class TraceModelTest : public QObject
{
    Q_OBJECT

private slots:
    void rowIcons();
    void columnsAndHeaders_data();
    void columnsAndHeaders();
    void rowLimit_data();
    void rowLimit();
    void rowLimitFromProjectStore();
    void rowLimitDropsOldestRows();
    void updateInsertsAndRemovesRows_data();
    void updateInsertsAndRemovesRows();
    void expandedRowStaysExpandedAcrossUpdates();
    void childRowsFollowTheirFrameRow();
    void expandedRowStaysWhenTheShownRowsPart_data();
    void expandedRowStaysWhenTheShownRowsPart();
    void hiddenKeysAreCountedNotShown();
    void pausedFramesOnlyCount();
    void byIdOverwritesAndRelativeTime();
    void appendRelativeTime();
    void displayModesKeepTheirRows();
    void expandAndCollapse();
    void refreshedExpandedRowFollowsSignals();
    void countUpdatesAreCoalesced();
    void clearEmptiesEverything();
    void saveRows();
};

// FlexRay has a Cycle column after ID, which moves the later columns by one: Data is column 7 for
// CAN and 8 for FlexRay. The fixed column numbers in the other tests rely on the CAN order.
void TraceModelTest::columnsAndHeaders_data()
{
    QTest::addColumn<int>("busType");
    QTest::addColumn<QStringList>("headers");
    QTest::newRow("can") << int(BusCan1)
                         << QStringList{"Time", "Name", "Channel", "ID", "Type", "Dir", "DLen",
                                        "Data", "Info"};
    QTest::newRow("flexray") << int(BusFlexRay1)
                             << QStringList{"Time", "Name", "Channel", "ID", "Cycle", "Type",
                                            "Dir", "DLen", "Data", "Info"};
}

void TraceModelTest::columnsAndHeaders()
{
    QFETCH(int, busType);
    QFETCH(QStringList, headers);
    TraceModel model(nullptr, busType);
    QCOMPARE(model.columnCount(), headers.size());
    QStringList got;
    for (int i = 0; i < model.columnCount(); ++i)
        got << model.headerData(i, Qt::Horizontal).toString();
    QCOMPARE(got, headers);
    // Rows have no header text, so the vertical header gives an invalid value.
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());

    // Cells follow the header order, not the column ids.
    model.addFrame(frame(busType, 0x21, QByteArray("\x01\x02", 2), 1500), true);
    // Until this call the added row is only waiting and the model has nothing to show.
    model.onFramesArrived(1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("1.500"));
    // The name holds the id in decimal: 0x21 is 33.
    QCOMPARE(model.index(0, headers.indexOf("Name")).data().toString(), QStringLiteral("Msg_33"));
    QCOMPARE(model.index(0, headers.indexOf("Data")).data().toString(), QStringLiteral("01 02"));
}

void TraceModelTest::rowLimit_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("limit");
    QTest::newRow("set") << "3" << 3;
    QTest::newRow("blanks") << " 25 " << 25;
    // A project without the key, or with a value that is no usable limit,
    // must not get a trace that empties itself on every update.
    QTest::newRow("missing") << QString() << 1000;
    QTest::newRow("not a number") << "abc" << 1000;
    QTest::newRow("zero") << "0" << 1000;
    QTest::newRow("negative") << "-5" << 1000;
}

// The limit arrives as text from a callback. Without a source it is 1000, and the same value
// stands in for text that gives no positive number.
void TraceModelTest::rowLimit()
{
    QFETCH(QString, value);
    QFETCH(int, limit);
    TraceModel model(nullptr, BusCan1);
    QCOMPARE(model.rowLimit(), 1000);
    model.setRowLimitSource([value] { return value; });
    QCOMPARE(model.rowLimit(), limit);
}

void TraceModelTest::rowLimitFromProjectStore()
{
    // Braces are needed: with round brackets this line would declare a function that returns a
    // ProjectStore.
    ProjectStore store{QString()};
    TraceModel model(nullptr, BusCan1);
    // The model is given the root node before the value is set. It finds the value later because
    // it looks it up on each use and keeps no copy.
    model.setRowLimitNode(store.root());
    QCOMPARE(model.rowLimit(), 1000); // the key is missing in a new project
    store.root()->child(QStringLiteral("Global"))->child(QStringLiteral("MsgPerTrace"))
        ->setValue(QStringLiteral("20"));
    QCOMPARE(model.rowLimit(), 20); // read each time it is applied
}

void TraceModelTest::rowLimitDropsOldestRows()
{
    TraceModel model(nullptr, BusCan1);
    model.setRowLimitSource([] { return QStringLiteral("1000"); });
    // One frame more than the limit, stamped 0 to 1000 ms. The frame of 0 ms has to go, so the
    // first row left shows 0.001.
    for (int i = 0; i < 1001; ++i)
        model.addFrame(frame(BusCan1, 0x100, QByteArray(), i), true);
    QCOMPARE(model.rowCount(), 0); // appended rows wait for the update
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    model.onFramesArrived(1001);
    // The surplus row is dropped before the view hears of it: the whole batch arrives as a single
    // insert of 1000 rows.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserts.count(), 1);
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("0.001"));

    // The hidden "all" list is limited as well: showing everything again
    // brings back no more than the limit.
    model.setAllFrameInfoVisible(true);
    QCOMPARE(model.rowCount(), 1000);

    model.onFramesArrived(0);
    QCOMPARE(resets.count(), 1); // the re-filter above; nothing for no frames
}

// Each update tells the view only what changed: rows dropped at the front
// as removed rows, new rows at the end as inserted rows, never a reset.
void TraceModelTest::updateInsertsAndRemovesRows_data()
{
    QTest::addColumn<int>("before");  // rows shown before the update
    QTest::addColumn<int>("arrived"); // frames since
    QTest::addColumn<int>("removed"); // rows the view is told are gone
    QTest::addColumn<int>("inserted");
    QTest::newRow("below the limit") << 3 << 4 << 0 << 4;
    QTest::newRow("up to the limit") << 6 << 4 << 0 << 4;
    // 8 + 5 = 13 rows at a limit of 10, so the 3 oldest are removed and all 5 new ones are
    // inserted.
    QTest::newRow("some old rows drop") << 8 << 5 << 3 << 5;
    QTest::newRow("new rows alone fill the limit") << 8 << 10 << 8 << 10;
    // Of the 15 new rows only the last 10 are inserted. The other 5 are never announced, so the
    // view is told of 8 removed rows, not 13.
    QTest::newRow("more new rows than the limit") << 8 << 15 << 8 << 10;
}

void TraceModelTest::updateInsertsAndRemovesRows()
{
    QFETCH(int, before);
    QFETCH(int, arrived);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    // A real view is attached so that the row signals are also followed by a consumer that keeps
    // its own state.
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    model->setRowLimitSource([] { return QStringLiteral("10"); });
    int time = 0;
    for (int i = 0; i < before; ++i)
        model->addFrame(frame(BusCan1, 0x100, QByteArray(), time++), true);
    model->onFramesArrived(before);
    QCOMPARE(model->rowCount(), before);

    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removals(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < arrived; ++i)
        model->addFrame(frame(BusCan1, 0x100, QByteArray(), time++), true);
    model->onFramesArrived(arrived);
    QCOMPARE(resets.count(), 0);
    // The rows at the front go in one step. A separate signal for each row would make the view
    // redo its work each time.
    QCOMPARE(removals.count(), removed > 0 ? 1 : 0);
    if (removed > 0) {
        // The arguments of rowsRemoved are parent, first and last row. Both ends are included, so
        // 3 dropped rows are reported as 0 to 2.
        QCOMPARE(removals.at(0).at(1).toInt(), 0);
        QCOMPARE(removals.at(0).at(2).toInt(), removed - 1);
    }
    QCOMPARE(inserts.count(), 1);
    // First and last are both part of the range, hence the + 1.
    QCOMPARE(inserts.at(0).at(2).toInt() - inserts.at(0).at(1).toInt() + 1, inserted);
    QCOMPARE(model->rowCount(), qMin(10, before + arrived));
    // The last row is the newest frame.
    QCOMPARE(model->index(model->rowCount() - 1, 0).data().toString(),
             QString::number(double(time - 1) / 1000.0, 'f', 3));
}

// A tree view forgets its expanded rows on a reset but carries them along when rows are inserted
// or removed. This test fails as soon as an update falls back to a reset.
void TraceModelTest::expandedRowStaysExpandedAcrossUpdates()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    model->setRowLimitSource([] { return QStringLiteral("5"); });
    for (int i = 0; i < 4; ++i)
        model->addFrame(frame(BusCan1, 0x100 + quint32(i), TraceTest::bytes(4), i), true);
    model->onFramesArrived(4);
    view.expand(model->index(2, 0)); // 0x102
    QVERIFY(view.isExpanded(model->index(2, 0)));
    for (int i = 4; i < 7; ++i)
        model->addFrame(frame(BusCan1, 0x100 + quint32(i), TraceTest::bytes(4), i), true);
    model->onFramesArrived(3);
    // Two rows dropped at the front: 0x102 is now row 0, still expanded.
    QCOMPARE(model->index(0, 0).sibling(0, 3).data().toString(), QStringLiteral("0x0102"));
    QVERIFY(view.isExpanded(model->index(0, 0)));
    // The frame has four bytes and no signals, so the raw-data row is its only child.
    QCOMPARE(model->rowCount(model->index(0, 0)), 1); // its raw-data row
}

// A frame row's child rows name it as their parent wherever older rows
// moved it, and go with it when it is dropped itself; a cell set by hand
// stays with its row the same way.
void TraceModelTest::childRowsFollowTheirFrameRow()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    model->setRowLimitSource([] { return QStringLiteral("5"); });
    int time = 0;
    // Id and time stamp both come from the running number, so 0x100 + n names the n-th frame
    // wherever its row has moved to.
    auto arrive = [&](int frames) {
        for (int i = 0; i < frames; ++i, ++time)
            model->addFrame(frame(BusCan1, 0x100 + quint32(time), TraceTest::bytes(4), time), true);
        model->onFramesArrived(frames);
    };
    arrive(4);
    view.expand(model->index(2, 0)); // 0x102
    // The value set through column 3 is read back in column 1, Name. The two calls do not number
    // the columns alike, so do not carry a number from one to the other.
    QVERIFY(model->setData(model->index(3, 3), QStringLiteral("edited"))); // 0x103
    QCOMPARE(model->index(3, 1).data().toString(), QStringLiteral("edited"));

    // 4 + 2 = 6 rows at a limit of 5: one row drops and every other row moves up by one. The
    // indexes are fetched again afterwards because the old ones still name the old positions.
    arrive(2); // 0x100 drops: 0x102 is row 1
    const QModelIndex row = model->index(1, 0);
    const QModelIndex raw = model->index(0, 0, row);
    QCOMPARE(raw.parent(), row);
    QCOMPARE(raw.data().toString(), QStringLiteral("RAW DATA: length = 4"));
    // The dump line sits two levels below the frame row, so its way back up has to hold as well
    // after the move.
    QCOMPARE(model->index(0, 0, raw).parent(), raw);
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("edited"));
    // The edited row was never expanded. Child rows here would mean that they had stayed at a row
    // number and not with their frame.
    QCOMPARE(model->rowCount(model->index(2, 0)), 0);

    arrive(2); // 0x101 and 0x102 drop: the expanded row goes with its child rows
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("0x0103"));
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("edited"));
    // The rows that moved into the freed places must not inherit child rows or the expanded state
    // of the dropped ones.
    for (int r = 0; r < model->rowCount(); ++r) {
        QCOMPARE(model->rowCount(model->index(r, 0)), 0);
        QVERIFY(!view.isExpanded(model->index(r, 0)));
    }
}

void TraceModelTest::expandedRowStaysWhenTheShownRowsPart_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("rowAfter"); // of the expanded row
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<int>("rowsShownAgain"); // all rows, once every key is shown
    // The hidden frame joins the stored rows only, so 4 rows are shown, and 5 once every key is
    // visible.
    QTest::newRow("frame of a hidden key") << "hidden frame" << 2 << 4 << 5;
    // Removing a row by hand takes it out of the shown rows only. All 4 come back when everything
    // is shown again.
    QTest::newRow("row removed by hand") << "remove row 0" << 1 << 3 << 4;
    // 4 rows and 2 waiting make 6 at a limit of 5, so one stored row has to go and 3 remain. The
    // shown rows stay at 4 because no waiting frame would join them.
    QTest::newRow("hidden frames wait at the limit") << "hidden waiting" << 2 << 4 << 3;
}

// While no row is hidden, the shown rows are stored once with all rows; the
// change that makes them differ leaves an expanded row, its child rows and
// a cell set by hand where they were.
void TraceModelTest::expandedRowStaysWhenTheShownRowsPart()
{
    QFETCH(QString, change);
    QFETCH(int, rowAfter);
    QFETCH(int, rowsAfter);
    QFETCH(int, rowsShownAgain);
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    model->setRowLimitSource([] { return QStringLiteral("5"); });
    // The excluded key has no row yet, so at this point the shown rows and all rows are still the
    // same.
    model->filter()->addExclude(0x1FF); // a key no row has yet
    for (int i = 0; i < 4; ++i)
        model->addFrame(frame(BusCan1, 0x100 + quint32(i), TraceTest::bytes(4), i), true);
    model->onFramesArrived(4);
    view.expand(model->index(2, 0)); // 0x102
    QVERIFY(model->setData(model->index(2, 3), QStringLiteral("edited")));

    if (change == QLatin1String("hidden frame")) {
        model->addFrame(frame(BusCan1, 0x1FF, TraceTest::bytes(4), 9), true);
        model->onFramesArrived(1);
    } else if (change == QLatin1String("remove row 0")) {
        QVERIFY(model->removeRows(0, 1));
    } else {
        // Two hidden frames wait: the oldest row leaves the all rows only.
        QVERIFY(!model->wouldShow(*frame(BusCan1, 0x1FF, TraceTest::bytes(4)).data));
        // The first number counts the frames waiting for all rows, the second those that will be
        // shown. With 0 shown ones, the shown rows need not give way.
        model->makeRoomFor(2, 0);
    }

    QCOMPARE(model->rowCount(), rowsAfter);
    const QModelIndex row = model->index(rowAfter, 0);
    QCOMPARE(row.sibling(rowAfter, 3).data().toString(), QStringLiteral("0x0102"));
    QCOMPARE(row.sibling(rowAfter, 1).data().toString(), QStringLiteral("edited"));
    QVERIFY(view.isExpanded(row));
    const QModelIndex raw = model->index(0, 0, row);
    QCOMPARE(raw.parent(), row);
    QCOMPARE(raw.data().toString(), QStringLiteral("RAW DATA: length = 4"));

    // Every row shown again: the rows kept for it come back.
    model->setAllFrameInfoVisible(true);
    // The expected number differs for each change, which proves that the list of all rows was kept
    // separately and not rebuilt from the shown rows.
    QCOMPARE(model->rowCount(), rowsShownAgain);
}

void TraceModelTest::hiddenKeysAreCountedNotShown()
{
    TraceModel model(nullptr, BusCan1);
    model.filter()->addExclude(0x124);
    model.addFrame(frame(BusCan1, 0x123, QByteArray()), true);
    model.addFrame(frame(BusCan1, 0x124, QByteArray()), true);
    model.addFrame(frame(BusCan1, 0x124, QByteArray()), true);
    model.onFramesArrived(3);
    QCOMPARE(model.rowCount(), 1);
    // Both frames of the excluded key are counted although neither has a row.
    QCOMPARE(model.frameInfos().value(0x124).count, 2);
    QVERIFY(!model.frameInfos().value(0x124).visible);
    // Reading the flag also clears it, so the second call reports no change until a further one
    // happens.
    QVERIFY(model.takeFrameInfoChanged());
    QVERIFY(!model.takeFrameInfoChanged());

    model.setFrameInfoVisible(0x124, true);
    // The two frames that arrived while the key was hidden come back as rows, in their order of
    // arrival: 0x123 first, then 0x124 twice.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(2, 3).data().toString(), QStringLiteral("0x0124"));
    // Setting the visibility of an unknown key must not create an entry for it.
    model.setFrameInfoVisible(0x999, false); // unknown key: nothing
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.frameInfos().contains(0x999));
    model.setAllFrameInfoVisible(false);
    QCOMPARE(model.rowCount(), 0);
}

// The second argument of addFrame() is false while the trace is paused. Such a frame raises the
// count of its key but gives no row, in either display mode.
void TraceModelTest::pausedFramesOnlyCount()
{
    TraceModel model(nullptr, BusCan1);
    model.addFrame(frame(BusCan1, 0x1, QByteArray()), false);
    model.onFramesArrived(1);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.frameInfos().value(0x1).count, 1);
    model.setDisplayMode(true);
    model.addFrame(frame(BusCan1, 0x1, QByteArray()), false);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.frameInfos().value(0x1).count, 2);
}

void TraceModelTest::byIdOverwritesAndRelativeTime()
{
    TraceModel model(nullptr, BusCan1);
    model.setDisplayMode(true);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.addFrame(frame(BusCan1, 0x10, QByteArray("\x01", 1), 1000), true);
    model.addFrame(frame(BusCan1, 0x10, QByteArray("\x02", 1), 1250), true);
    model.addFrame(frame(BusCan1, 0x10, QByteArray("\x03", 1), 2500), true);
    // Three frames of one id share one row. The first inserts it and the other two overwrite its
    // cells, so there is a single insert signal.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.index(0, 7).data().toString(), QStringLiteral("03"));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("2.500"));
    model.setRelativeTime(true);
    // Relative time in this mode is the gap to the previous frame of the same id: 2500 - 1250 =
    // 1250 ms.
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("1.250"));

    model.addFrame(frame(BusCan1, 0x20, QByteArray(), 3000), true);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(model.index(1, 3).data().toString(), QStringLiteral("0x20"));
    // The first frame of an id has no predecessor, so it keeps its own time of 3.000. The gap to
    // the other id's row, 0.500, would be wrong here.
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("3.000"));
}

// In the normal mode relative time is the gap to the row above, whatever its id: 1007 - 1000 = 7
// ms. The first row has none above it and shows its own time.
void TraceModelTest::appendRelativeTime()
{
    TraceModel model(nullptr, BusCan1);
    model.addFrame(frame(BusCan1, 0x10, QByteArray(), 1000), true);
    model.addFrame(frame(BusCan1, 0x11, QByteArray(), 1007), true);
    // Stamped by its device before the frame above.
    model.addFrame(frame(BusCan1, 0x12, QByteArray(), 990), true);
    model.onFramesArrived(3);
    model.setRelativeTime(true);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("1.000"));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("0.007"));
    // 990 - 1007 = -17 ms. The difference has to be signed, as unsigned arithmetic would wrap
    // round to a huge number.
    QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("-0.017"));
}

// Each display mode has its own rows, and a frame joins those of the current mode only. The counts
// are shared: 0x10 arrives twice in one mode and once in the other, which makes 3.
void TraceModelTest::displayModesKeepTheirRows()
{
    TraceModel model(nullptr, BusCan1);
    model.addFrame(frame(BusCan1, 0x10, QByteArray()), true);
    model.addFrame(frame(BusCan1, 0x10, QByteArray()), true);
    model.onFramesArrived(2);
    model.setDisplayMode(true);
    QCOMPARE(model.rowCount(), 0); // the by-identifier list starts empty
    model.addFrame(frame(BusCan1, 0x10, QByteArray()), true);
    model.addFrame(frame(BusCan1, 0x11, QByteArray()), true);
    QCOMPARE(model.rowCount(), 2);
    model.setDisplayMode(false);
    QCOMPARE(model.rowCount(), 2); // as left
    QCOMPARE(model.frameInfos().value(0x10).count, 3);
}

void TraceModelTest::expandAndCollapse()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    // Twenty bytes fill one dump line of 16 and leave 4 for a second, so both a full and a short
    // line are covered.
    const FrameDataWrapper w = frame(BusCan1, 0x10, TraceTest::bytes(20));
    TraceTest::addSignals(w, {"A", "B", "C"});
    // B and C are changed so that each of the three signals takes a different way to its value
    // text; A keeps both value and unit.
    w.data->signalValues["B"].setDescription(QStringLiteral("On"));
    w.data->signalValues["C"].setUnit(QStringLiteral("-"));
    model->addFrame(w, true);
    model->onFramesArrived(1);

    const QModelIndex row = model->index(0, 0);
    // The row claims to have children before there are any. The view needs that answer to offer
    // expansion, and the child rows are built only when it is used.
    QVERIFY(model->hasChildren(row));
    QCOMPARE(model->rowCount(row), 0);
    view.expand(row);
    // One raw-data row and three signal rows. The raw-data row comes first, so signal n stands at
    // row n counted from 1.
    QCOMPARE(model->rowCount(row), 4);
    const QModelIndex raw = model->index(0, 0, row);
    QCOMPARE(raw.data().toString(), QStringLiteral("RAW DATA: length = 20"));
    QCOMPARE(model->columnCount(raw), 1);
    QCOMPARE(model->rowCount(raw), 2);
    QCOMPARE(model->index(0, 0, raw).data().toString(),
             QStringLiteral("0x0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
    // The offset is written in hexadecimal, so 0x0010 marks byte 16, where the last 4 of the 20
    // bytes begin.
    QCOMPARE(model->index(1, 0, raw).data().toString(), QStringLiteral("0x0010: 10 11 12 13"));
    QCOMPARE(model->parent(model->index(1, 0, raw)), raw);

    // Signal rows: name, value (description, bare value for unit "-", else
    // value and unit) and raw value with comment.
    QCOMPARE(model->index(1, 0, row).data().toString(), QStringLiteral("A"));
    QCOMPARE(model->index(1, 2, row).data().toString(), QStringLiteral("10 km/h"));
    QCOMPARE(model->index(2, 2, row).data().toString(), QStringLiteral("On"));
    QCOMPARE(model->index(3, 2, row).data().toString(), QStringLiteral("10"));
    QCOMPARE(model->index(1, 3, row).data().toString(), QStringLiteral("0x0A speed"));
    QCOMPARE(model->index(1, 0, row).data(Qt::DecorationRole).userType(), qMetaTypeId<QIcon>());

    view.collapse(row);
    // Collapsing throws the child rows away again, so only expanded rows hold them.
    QCOMPARE(model->rowCount(row), 0);

    // A reset makes the view forget the expansion while the row keeps its
    // children; expanding again must not stack a second set.
    view.expand(row);
    model->onFramesArrived(1);
    view.expand(model->index(0, 0));
    QCOMPARE(model->rowCount(model->index(0, 0)), 4);
}

void TraceModelTest::refreshedExpandedRowFollowsSignals()
{
    TraceView view(nullptr, BusCan1);
    TraceModel *model = view.traceModel();
    // Switches to the by-identifier mode, where later frames with id 0x10 refresh this same row
    // while it is open.
    view.toggleDisplayMode();
    const FrameDataWrapper first = frame(BusCan1, 0x10, TraceTest::bytes(20));
    TraceTest::addSignals(first, {"A", "B", "C"});
    model->addFrame(first, true);
    const QModelIndex row = model->index(0, 0);
    view.expand(row);
    QCOMPARE(model->rowCount(row), 4);

    // 40 bytes need 16 + 16 + 8, so 3 dump lines, and one signal replaces three. The child rows
    // therefore go from 4 to 2 while the row stays expanded.
    const FrameDataWrapper second = frame(BusCan1, 0x10, TraceTest::bytes(40));
    TraceTest::addSignals(second, {"X"});
    model->addFrame(second, true);
    QCOMPARE(model->rowCount(row), 2);
    // Fetched again because the child rows were rebuilt. The index of the frame row itself stays
    // usable, as that row was only overwritten.
    const QModelIndex raw = model->index(0, 0, row);
    QCOMPARE(raw.data().toString(), QStringLiteral("RAW DATA: length = 40"));
    QCOMPARE(model->rowCount(raw), 3);
    QCOMPARE(model->index(1, 0, row).data().toString(), QStringLiteral("X"));

    // Same shape: rewritten in place.
    const FrameDataWrapper third = frame(BusCan1, 0x10, TraceTest::bytes(33));
    TraceTest::addSignals(third, {"Y"});
    model->addFrame(third, true);
    // 33 bytes again need 3 lines, the last with the single byte 0x20, and there is again one
    // signal. No child row is added or removed, so the raw index fetched above still holds.
    QCOMPARE(model->rowCount(row), 2);
    QCOMPARE(model->rowCount(raw), 3);
    QCOMPARE(model->index(2, 0, raw).data().toString(), QStringLiteral("0x0020: 20"));
    QCOMPARE(model->index(1, 0, row).data().toString(), QStringLiteral("Y"));
}

// A hundred frames on two keys must not cause a hundred signals. The model notes which keys
// changed and announces each of them once when flushed, with the final count ready to be read.
void TraceModelTest::countUpdatesAreCoalesced()
{
    TraceModel model(nullptr, BusCan1);
    QSignalSpy counts(&model, &TraceModel::updatedFrameInfoList);
    for (int i = 0; i < 50; ++i) {
        model.addFrame(frame(BusCan1, 0x10, QByteArray()), true);
        model.addFrame(frame(BusCan1, 0x20, QByteArray()), true);
    }
    QCOMPARE(counts.count(), 0);
    model.flushFrameInfoUpdates();
    QCOMPARE(counts.count(), 2);
    QCOMPARE(counts.at(0).at(0).toULongLong(), 0x10ull);
    QCOMPARE(model.frameInfos().value(0x20).count, 50);
    // The first flush emptied the list of changed keys, so a second one has nothing to announce.
    model.flushFrameInfoUpdates();
    QCOMPARE(counts.count(), 2);
}

// Both display modes are filled first, because clearing has to reach the rows of the mode that is
// not shown as well.
void TraceModelTest::clearEmptiesEverything()
{
    TraceModel model(nullptr, BusCan1);
    model.addFrame(frame(BusCan1, 0x10, QByteArray()), true);
    model.onFramesArrived(1);
    model.setDisplayMode(true);
    model.addFrame(frame(BusCan1, 0x10, QByteArray()), true);
    QSignalSpy filters(&model, &TraceModel::updatedFiltersList);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.clearFrames();
    QCOMPARE(filters.count(), 1);
    // The view is told of removed rows once, for the by-identifier rows it is showing.
    QCOMPARE(removed.count(), 1);
    QVERIFY(model.frameInfos().isEmpty());
    QCOMPARE(model.rowCount(), 0);
    model.setDisplayMode(false);
    QCOMPARE(model.rowCount(), 0);
    model.setDisplayMode(true);
    model.addFrame(frame(BusCan1, 0x10, QByteArray()), true);
    QCOMPARE(model.rowCount(), 1); // the key's row index was emptied too
}

// Each line holds direction, time, id and data. The data bytes are written without blanks, unlike
// in the Data cell, and a frame without data leaves a blank at the end of its line.
void TraceModelTest::saveRows()
{
    TraceModel model(nullptr, BusCan1);
    model.addFrame(frame(BusCan1, 0x123, QByteArray("\x0a\xff\x10", 3), 12345), true);
    model.addFrame(frame(BusCan1, 0x7, QByteArray(), 12400, false), true);
    model.onFramesArrived(2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.txt"));
    QVERIFY(model.saveRowsToFile(path));
    QFile file(path);
    // Text mode turns the platform's line ends into a plain newline, so one expected text fits
    // every platform.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromLatin1(file.readAll()),
             QStringLiteral("Rx 12.345 0x0123 0aff10\nTx 12.400 0x07 \n"));
    // The directory does not exist, so the file cannot be opened, and this has to come back as
    // false.
    QVERIFY(!model.saveRowsToFile(dir.filePath(QStringLiteral("no/such/dir/rows.txt"))));
}

// Every kind of row has its own icon: a frame, a frame of several senders,
// an error frame, and a decoded signal.
void TraceModelTest::rowIcons()
{
    TraceModel model(nullptr, BusCan1);
    model.addFrame(TraceTest::frame(BusCan1, 0x100, QByteArray(8, 1)), true);
    FrameDataWrapper multi = TraceTest::frame(BusCan1, 0x101, QByteArray(8, 1));
    multi.data->multiTx = true;
    model.addFrame(multi, true);
    // The error look comes from the Info text alone: the id and bytes are of the same sort as in
    // the other two frames.
    model.addFrame(TraceTest::frame(BusCan1, 0x102, QByteArray(8, 1), 0, true, QStringLiteral("Bit Error")), true);
    model.onFramesArrived(3);
    QCOMPARE(model.rowCount(), 3);

    // QIcon has no comparison of its own, so the icons are drawn at one size and compared by
    // pixels. Converting to one image format keeps a difference in storage from counting as a
    // different picture.
    auto image = [](const QVariant &decoration) {
        return decoration.value<QIcon>().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage message = image(model.index(0, 0).data(Qt::DecorationRole));
    const QImage multiTx = image(model.index(1, 0).data(Qt::DecorationRole));
    const QImage error = image(model.index(2, 0).data(Qt::DecorationRole));
    // An icon that cannot be loaded gives a null image. Without this check the comparisons below
    // would fail with no hint at the cause.
    QVERIFY2(!message.isNull() && !multiTx.isNull() && !error.isNull(), "the row icons are not in the resources");
    QVERIFY(error != message);
    QVERIFY(multiTx != message);
    QVERIFY(error != multiTx);

    // Signal rows exist only under an expanded row, so this part needs a view.
    TraceView view(nullptr, BusCan1);
    TraceModel *withSignals = view.traceModel();
    FrameDataWrapper decoded = TraceTest::frame(BusCan1, 0x100, QByteArray(8, 1));
    TraceTest::addSignals(decoded, {QStringLiteral("A")});
    withSignals->addFrame(decoded, true);
    withSignals->onFramesArrived(1);
    view.expand(withSignals->index(0, 0));
    // Row 1 below the frame is the signal, since row 0 is the raw-data row.
    const QImage signal = image(withSignals->index(1, 0, withSignals->index(0, 0)).data(Qt::DecorationRole));
    QVERIFY(!signal.isNull());
    QVERIFY(signal != message && signal != error);
}

CORVANE_TEST_CLASS(TraceModelTest);
#include "tst_tracemodel.moc"
