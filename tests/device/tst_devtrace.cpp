/*
 * Tests the trace model alone and then behind its dialog. Frames enter through pduCatched(), wait
 * in a queue and become rows when updateView() runs, either called directly or by the model's own
 * delayed update. The dialog tests feed the same model and then read it through the table view,
 * whose model shows the rows left after filtering. Several of them share the four frames of
 * sampleFrames() and depend on their order.
 */
#include "testregistry.h"

#include <devicedialogs/devtracedialog.h>
#include <devicedialogs/devtracemodel.h>
#include <device/hal.h>
#include <project/project.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

struct Frame
{
    QByteArray pdu;
    bool rx;
};

// Calling updateView() by hand turns the queued frames into rows at once, so callers can check
// them without running the event loop.
void feed(DevTraceModel &model, const QList<Frame> &frames)
{
    for (const Frame &frame : frames)
        model.pduCatched(frame.pdu, frame.rx);
    model.updateView();
}

// A mixed capture: received CAN, its echo, a sent command, a command reply.
const QList<Frame> &sampleFrames()
{
    // The row numbers used in the filter and copy tests refer to this order, so a new frame
    // belongs at the end, and even then the expected counts change.
    static const QList<Frame> frames = {
        {hex("500123aabb"), true},
        {hex("520123aabb"), true},
        {hex("0880"), false},
        {hex("0801aa"), true},
    };
    return frames;
}

} // namespace

class DevTraceTest : public QObject
{
    Q_OBJECT

private slots:
    void direction_data();
    void direction();
    void header();
    void framesFromTheLink();
    void updatesAreCoalesced();
    void rowsAreBounded();
    void pause();
    void clearDropsPending();

    void filtersReplaceEachOther();
    void returnInFilterKeepsDialogOpen();
    void clickShowsHeader_data();
    void clickShowsHeader();
    void copySelection_data();
    void copySelection();
    void cancelDeletes();

private:
    // Looks the view up by its object name; findChild() gives null if the name in the dialog
    // changes.
    static QTableView *table(DevTraceDialog *dialog)
    {
        return dialog->findChild<QTableView *>(QStringLiteral("tableView"));
    }
};

void DevTraceTest::direction_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<bool>("rx");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("data");

    QTest::newRow("received CAN") << hex("500123aabb") << true << "Rx" << "50 01 23 AA BB";
    // 0x52 is 0x50 with bit 0x02 set. That bit makes the row Tx although the frame came in as
    // received.
    QTest::newRow("CAN echoed with the transmit bit") << hex("520123") << true << "Tx"
                                                      << "52 01 23";
    QTest::newRow("bus frame: header wins over the argument") << hex("5001") << false << "Rx"
                                                              << "50 01";
    QTest::newRow("sent command") << hex("0880") << false << "Tx" << "08 80";
    QTest::newRow("command reply") << hex("0801ff") << true << "Rx" << "08 01 FF";
    QTest::newRow("channel command sent") << hex("5601") << false << "Tx" << "56 01";
    // 0x56 also has bit 0x02 set, yet the row is Rx: for commands the argument decides the
    // direction and the header bit is not consulted.
    QTest::newRow("channel command reply") << hex("5601") << true << "Rx" << "56 01";
}

void DevTraceTest::direction()
{
    QFETCH(QByteArray, pdu);
    QFETCH(bool, rx);
    QFETCH(QString, dir);
    QFETCH(QString, data);

    DevTraceModel model(nullptr);
    feed(model, {{pdu, rx}});
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), dir);
    QCOMPARE(model.index(0, 1).data().toString(), data);
    // The cell answers for the display role only, so an edit role request must give an invalid
    // value.
    QVERIFY(!model.index(0, 1).data(Qt::EditRole).isValid());
}

void DevTraceTest::header()
{
    DevTraceModel model(nullptr);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Dir"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Data"));
    QVERIFY(!model.headerData(2, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
}

// Received frames and sent commands, from the link's own thread.
void DevTraceTest::framesFromTheLink()
{
    Project project(nullptr);
    auto *link = new HAL(&project, QStringLiteral("test"));
    project.setHAL(link); // the project's link thread owns and deletes it

    // The model has to exist before either frame goes out, or it could miss one.
    DevTraceModel model(&project);
    // The link lives in another thread, so this call is queued there and returns at once. It is
    // posted ahead of the command below because the checks expect Rx in row 0 and Tx in row 1.
    QMetaObject::invokeMethod(link, [link] { link->decodeRxFrame(hex("500123aabb")); });
    project.sendRawData(hex("0880"));
    // Waiting here also runs this thread's event loop, which the delayed view update needs.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, kTryTimeoutMs);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Rx"));
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("50 01 23 AA BB"));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Tx"));
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("08 80"));
}

void DevTraceTest::updatesAreCoalesced()
{
    DevTraceModel model(nullptr);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 1000; ++i)
        model.pduCatched(hex("5001"), true);
    // No event loop has run since the first frame, so all 1000 are still queued.
    QCOMPARE(model.rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1000, kTryTimeoutMs);
    // One insert signal for 1000 frames shows that the view is updated per batch, not per frame.
    QCOMPARE(inserted.count(), 1);
}

void DevTraceTest::rowsAreBounded()
{
    // A debug line for each of these frames would only slow the test down.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    // The rules hold for the whole process. The guard resets them on every way out, including the
    // early return of a failed check.
    auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    DevTraceModel model(nullptr);
    // Builds a header byte followed by a 24-bit counter, high byte first: 5000 is 0x1388 and
    // becomes 50 00 13 88.
    auto numbered = [](int n) {
        QByteArray pdu = hex("50");
        pdu.append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        return pdu;
    };
    // Reverses numbered(). The quint8 casts matter where char is signed: a byte such as 0x88 would
    // otherwise widen to a negative number and spoil the bits above it.
    auto numberAt = [&model](int row) {
        const QByteArray pdu = model.entry(row).pdu;
        return (quint8(pdu.at(1)) << 16) | (quint8(pdu.at(2)) << 8) | quint8(pdu.at(3));
    };

    const int total = DevTraceModel::MaxRows + 5000;
    int sent = 0;
    // Several ticks, the last ones past the limit, then one flood larger
    // than the whole table.
    for (int batch : {DevTraceModel::MaxRows / 2, DevTraceModel::MaxRows / 2, 5000,
                      DevTraceModel::MaxRows + 5000}) {
        for (int i = 0; i < batch; ++i)
            model.pduCatched(numbered(sent++), true);
        model.updateView();
        // Only the limit is fixed, not the exact count, so the model may trim to fewer rows than
        // MaxRows.
        QVERIFY(model.rowCount() <= DevTraceModel::MaxRows);
        QVERIFY(model.rowCount() > 0);
        // Oldest go first; what stays is the newest, in order, without gaps.
        QCOMPARE(numberAt(model.rowCount() - 1), sent - 1);
        // With R rows kept, they run from sent - R to sent - 1. After 1000 frames with 400 kept,
        // row 0 would hold 600 and the last row 999.
        QCOMPARE(numberAt(0), sent - model.rowCount());
    }
    // Confirms that the batches really went past the limit, so the checks above did cover
    // trimming.
    QVERIFY(sent > total);
}

void DevTraceTest::pause()
{
    DevTraceModel model(nullptr);
    feed(model, {{hex("5001"), true}});
    model.setPaused(true);
    // Frames caught while paused are dropped, not held back: after resuming, row 1 is 50 03, and
    // 50 02 and 08 80 do not turn up.
    feed(model, {{hex("5002"), true}, {hex("0880"), false}});
    QCOMPARE(model.rowCount(), 1);
    model.setPaused(false);
    feed(model, {{hex("5003"), true}});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("50 03"));
}

void DevTraceTest::clearDropsPending()
{
    DevTraceModel model(nullptr);
    feed(model, sampleFrames());
    model.pduCatched(hex("5009"), true); // caught, not shown yet
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // If clear() emptied only the rows, this update would bring the queued 50 09 back.
    model.updateView();
    QCOMPARE(model.rowCount(), 0);
    feed(model, {{hex("5001"), true}});
    QCOMPARE(model.rowCount(), 1);
}

void DevTraceTest::filtersReplaceEachOther()
{
    QPointer<DevTraceDialog> dialog = new DevTraceDialog(nullptr);
    feed(*dialog->model(), sampleFrames());
    // Taken from the view and not from the dialog, so the counts below are those after filtering.
    QAbstractItemModel *view = table(dialog)->model();
    auto *dirFilter = dialog->findChild<QComboBox *>(QStringLiteral("cbDirFilter"));
    auto *dataFilter = dialog->findChild<QComboBox *>(QStringLiteral("cbDataFilter"));
    QCOMPARE(view->rowCount(), 4);

    // Emitted by hand because setting a combo box's index from code does not send activated().
    // Entry 0 shows everything, 1 shows Rx and 2 shows Tx.
    emit dirFilter->activated(1);
    QCOMPARE(view->rowCount(), 2); // 50..., 08 01 AA

    // Typed in lower case on purpose: the match with the upper-case text in the cells must ignore
    // case.
    dataFilter->setEditText(QStringLiteral("01 23 aa"));
    QTest::keyClick(dataFilter->lineEdit(), Qt::Key_Return);
    QCOMPARE(view->rowCount(), 2); // both CAN frames, whatever their direction
    QCOMPARE(view->index(1, 1).data().toString(), QStringLiteral("52 01 23 AA BB"));

    // 08 80 does not contain the typed bytes, so its return shows that the data filter was dropped
    // when the direction was chosen.
    emit dirFilter->activated(2);
    QCOMPARE(view->rowCount(), 2); // 52..., 08 80
    QCOMPARE(view->index(1, 1).data().toString(), QStringLiteral("08 80"));

    emit dirFilter->activated(0);
    QCOMPARE(view->rowCount(), 4);
    delete dialog;
}

void DevTraceTest::returnInFilterKeepsDialogOpen()
{
    QPointer<DevTraceDialog> dialog = new DevTraceDialog(nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *dataFilter = dialog->findChild<QComboBox *>(QStringLiteral("cbDataFilter"));
    dataFilter->lineEdit()->setFocus();
    // In a QDialog, Return normally presses the default button, which could close the window while
    // the user is only entering a filter.
    QTest::keyClick(dataFilter->lineEdit(), Qt::Key_Return);
    // Gives a close that was merely posted the chance to take effect before the checks.
    QCoreApplication::processEvents();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    delete dialog;
}

void DevTraceTest::clickShowsHeader_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("info");

    QTest::newRow("bus frame") << hex("d00102") << 1 << "ProtocolID: d0, IsCommand: false";
    // 0x54 is 0x50 with bit 0x04 set: the bit marks a command and is removed from the protocol
    // shown.
    QTest::newRow("channel command") << hex("5401") << 1 << "ProtocolID: 50, IsCommand: true";
    QTest::newRow("direction column leaves the label") << hex("5401") << 0 << "";
}

void DevTraceTest::clickShowsHeader()
{
    QFETCH(QByteArray, pdu);
    QFETCH(int, column);
    QFETCH(QString, info);

    QPointer<DevTraceDialog> dialog = new DevTraceDialog(nullptr);
    feed(*dialog->model(), {{pdu, true}});
    QTableView *view = table(dialog);
    emit view->clicked(view->model()->index(0, column));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lblInfo"))->text(), info);
    delete dialog;
}

void DevTraceTest::copySelection_data()
{
    QTest::addColumn<QList<QPoint>>("cells"); // (column, row)
    QTest::addColumn<QString>("text");

    QTest::newRow("one row") << QList<QPoint>{{0, 2}, {1, 2}} << "Tx\t08 80";
    // Rows are joined by a line feed, and the unselected rows 1 and 2 between them leave no blank
    // lines.
    QTest::newRow("two rows") << QList<QPoint>{{1, 0}, {1, 3}} << "50 01 23 AA BB\n08 01 AA";
    QTest::newRow("two rows, both columns")
        << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}
        << "Rx\t50 01 23 AA BB\nTx\t52 01 23 AA BB";
}

void DevTraceTest::copySelection()
{
    QFETCH(QList<QPoint>, cells);
    QFETCH(QString, text);

    QPointer<DevTraceDialog> dialog = new DevTraceDialog(nullptr);
    feed(*dialog->model(), sampleFrames());
    QTableView *view = table(dialog);
    // A point holds the column in x and the row in y, while index() takes the row first, hence the
    // swapped order.
    for (const QPoint &cell : cells)
        view->selectionModel()->select(view->model()->index(cell.y(), cell.x()),
                                       QItemSelectionModel::Select);
    dialog->copySelection();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    delete dialog;
}

void DevTraceTest::cancelDeletes()
{
    QPointer<DevTraceDialog> dialog = new DevTraceDialog(nullptr);
    dialog->show();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pbCancel")),
                      Qt::LeftButton);
    // The QPointer turns null once the dialog is destroyed. That may happen only after the click
    // has returned, so the test waits, and it must not delete the dialog itself.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kTryTimeoutMs);
}

CORVANE_TEST_CLASS(DevTraceTest);
#include "tst_devtrace.moc"
