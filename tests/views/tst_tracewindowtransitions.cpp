#include "modalanswerer.h"
#include "peertools.h"
#include "testregistry.h"
#include "tracetestframes.h"

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <device/xframedata.h>
#include <logging/asclogparser.h>
#include <logging/binlogparser.h>
#include <logging/blflogparser.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <simulation/xblock.h>
#include <views/tracelogfinisher.h>
#include <views/tracemodel.h>
#include <views/traceview.h>
#include <views/tracewindow.h>
#include <views/tvfilter.h>
#include <views/tvfilterdialog.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

// A click on the trace window while frames wait for its next tick, or in
// its block for the block's next batch, in either display mode: each frame
// that came before the click is shown and logged as the state before the
// click says, each that came after as the state after it.
namespace {

const QString kTitle = QStringLiteral("Network_1@0");

// Frames are told apart by their time in ms: 1 to 16 before the click,
// 17 to 32 after it, over four identifiers.
constexpr int kPerSide = 16;
const quint32 kIds[] = {0x100, 0x101, 0x102, 0x103};
constexpr quint32 kFilteredId = 0x101;

FrameDataWrapper numberedFrame(int time)
{
    return TraceTest::frame(BusCan1, kIds[(time - 1) % 4], QByteArray(8, char(time)), time);
}

QList<int> times(int first, int last, quint32 without = 0)
{
    QList<int> list;
    for (int t = first; t <= last; ++t) {
        if (kIds[(t - 1) % 4] != without)
            list << t;
    }
    return list;
}

// The times of the frames in the model's shown list of the current mode,
// in row order.
QList<int> shownTimes(TraceModel *model)
{
    QList<int> list;
    const int timeColumn = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->data(model->index(row, timeColumn)).toString();
        list << qRound(text.toDouble() * 1000);
    }
    return list;
}

// Our reader's view of a log: the times in ms, sorted.
QList<int> loggedTimes(const QString &path)
{
    QList<XFrameData> frames;
    std::unique_ptr<LogParser> parser;
    if (path.endsWith(QLatin1String(".blf")))
        parser = std::make_unique<BLFLogParser>(nullptr, &frames, path, nullptr, 0);
    else if (path.endsWith(QLatin1String(".bin")))
        parser = std::make_unique<BINLogParser>(nullptr, &frames, path, nullptr, 0);
    else
        parser = std::make_unique<ASCLogParser>(nullptr, &frames, path, nullptr, 0);
    parser->setReadToEnd(true);
    parser->setInterfaceIndex(BusCan1);
    if (!parser->startParsing())
        return {-1};
    QList<int> list;
    for (const XFrameData &frame : frames)
        list << int(frame.timestamp());
    std::sort(list.begin(), list.end());
    return list;
}

// python-can's view of the same log; empty with *skip set when it is
// missing.
QList<int> pythonCanTimes(const QString &path, QString *skip)
{
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty()) {
        *skip = QStringLiteral("python3 with python-can not installed");
        return {};
    }
    const char *script = R"(
import can, sys
reader = can.LogReader(sys.argv[1])
# BLF times count from the file's start, ASC times are the file's own.
base = getattr(reader, 'start_timestamp', 0.0) if sys.argv[1].endswith('.blf') else 0.0
for m in reader:
    print(round((m.timestamp - base) * 1000))
)";
    QString error;
    const QByteArray out = PeerTools::runPython(python, QString::fromLatin1(script), {path}, &error);
    if (!error.isEmpty())
        return {-1};
    QList<int> list;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.trimmed().isEmpty())
            list << line.trimmed().toInt();
    }
    std::sort(list.begin(), list.end());
    return list;
}

// One case per control; LogSwitch, Pause and DisplayMode each both ways.
enum class Click {
    LogOff,
    LogOn,
    Pause,
    Resume,
    DisplayMode,
    FilterDialog,
    FilterList, // the filter's own lists, as the project's settings load them
    RowCheckBox,
    AllRowsCheckBox,
    RowFilter,
    Clear,
    Close,
};

TraceWindow::Control controlOf(Click click)
{
    switch (click) {
    case Click::LogOff:
    case Click::LogOn:
        return TraceWindow::Control::LogSwitch;
    case Click::Pause:
    case Click::Resume:
        return TraceWindow::Control::Pause;
    case Click::DisplayMode:
        return TraceWindow::Control::DisplayMode;
    case Click::FilterDialog:
    case Click::FilterList:
        return TraceWindow::Control::FilterDialog;
    case Click::RowCheckBox:
        return TraceWindow::Control::RowCheckBox;
    case Click::AllRowsCheckBox:
        return TraceWindow::Control::AllRowsCheckBox;
    case Click::RowFilter:
        return TraceWindow::Control::RowFilter;
    case Click::Clear:
        return TraceWindow::Control::Clear;
    case Click::Close:
        return TraceWindow::Control::Close;
    }
    return TraceWindow::Control::Close;
}

// What each click leaves, with the window in either display mode before
// it: the rows of the chronological view and of the by-identifier view
// at the end, and the log's frames; all by time.
struct Case
{
    const char *name;
    Click click;
    bool byIdBefore;
    QList<int> appendRows;
    QList<int> byIdRows;
    QList<int> logged;
};

QList<Case> cases()
{
    const QList<int> before = times(1, kPerSide);
    const QList<int> after = times(kPerSide + 1, 2 * kPerSide);
    const QList<int> all = before + after;
    const QList<int> lastBefore = times(kPerSide - 3, kPerSide); // the last of each id
    const QList<int> lastAfter = times(2 * kPerSide - 3, 2 * kPerSide);
    const QList<int> unfiltered = times(1, 2 * kPerSide, kFilteredId);
    const QList<int> lastUnfiltered = times(2 * kPerSide - 3, 2 * kPerSide, kFilteredId);
    // The filter hides the rows of its identifier, those before too; the
    // log holds what passed the filter when the frame came.
    const QList<int> loggedFiltered = before + times(kPerSide + 1, 2 * kPerSide, kFilteredId);
    const QList<Case> list = {
        {"logOff", Click::LogOff, false, all, {}, before},
        {"logOn", Click::LogOn, false, all, {}, after},
        // Frames that come while paused make no rows and are not logged.
        {"pause", Click::Pause, false, before, {}, before},
        {"resume", Click::Resume, false, after, {}, after},
        {"displayMode", Click::DisplayMode, false, before, lastAfter, all},
        {"filterDialog", Click::FilterDialog, false, unfiltered, {}, loggedFiltered},
        {"filterList", Click::FilterList, false, unfiltered, {}, loggedFiltered},
        {"rowCheckBox", Click::RowCheckBox, false, unfiltered, {}, loggedFiltered},
        {"allRowsCheckBox", Click::AllRowsCheckBox, false, {}, {}, before},
        {"rowFilter", Click::RowFilter, false, unfiltered, {}, loggedFiltered},
        {"clear", Click::Clear, false, after, {}, all},
        {"close", Click::Close, false, {}, {}, before},
        // One row per identifier, overwritten by each frame of it: frames
        // make rows of that view only.
        {"logOff", Click::LogOff, true, {}, lastAfter, before},
        {"logOn", Click::LogOn, true, {}, lastAfter, after},
        {"pause", Click::Pause, true, {}, lastBefore, before},
        {"resume", Click::Resume, true, {}, lastAfter, after},
        {"displayMode", Click::DisplayMode, true, after, lastBefore, all},
        {"filterDialog", Click::FilterDialog, true, {}, lastUnfiltered, loggedFiltered},
        {"filterList", Click::FilterList, true, {}, lastUnfiltered, loggedFiltered},
        {"rowCheckBox", Click::RowCheckBox, true, {}, lastUnfiltered, loggedFiltered},
        {"allRowsCheckBox", Click::AllRowsCheckBox, true, {}, {}, before},
        {"rowFilter", Click::RowFilter, true, {}, lastUnfiltered, loggedFiltered},
        {"clear", Click::Clear, true, {}, lastAfter, all},
        {"close", Click::Close, true, {}, {}, before},
    };
    return list;
}

// The analysis table's row of an identifier.
int analysisRow(TraceWindow *window, quint32 id)
{
    QTableWidget *table = window->analysisTable();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 1) && table->item(row, 1)->text() == hexNumberString(id))
            return row;
    }
    return -1;
}

// The pre-defined filter's dialog as the user fills it: the identifier
// typed into the exclude list, then saved.
void excludeInDialog(QWidget *widget)
{
    auto *dialog = qobject_cast<TVFilterDialog *>(widget);
    QVERIFY2(dialog, widget->metaObject()->className());
    auto *idField = dialog->findChild<QLineEdit *>(QStringLiteral("leId"));
    auto *add = dialog->findChild<QPushButton *>(QStringLiteral("pbAdd"));
    auto *save = dialog->findChild<QPushButton *>(QStringLiteral("pbSave"));
    QVERIFY(idField && add && save);
    idField->setText(hexNumberString(kFilteredId));
    add->click();
    save->click();
}

} // namespace

class TraceWindowTransitionTest : public QObject
{
    Q_OBJECT

private slots:
    void everyControlHasACaseInBothModes();
    void framesHeldAtAClickGoTheWayOfTheStateBefore_data();
    void framesHeldAtAClickGoTheWayOfTheStateBefore();
    void traceLogBeginsWhereItsBlockReceives_data();
    void traceLogBeginsWhereItsBlockReceives();
};

void TraceWindowTransitionTest::everyControlHasACaseInBothModes()
{
    for (const bool byId : {false, true}) {
        QSet<int> covered;
        for (const Case &c : cases()) {
            if (c.byIdBefore == byId)
                covered.insert(int(controlOf(c.click)));
        }
        QCOMPARE(covered.size(), TraceWindow::ControlCount);
    }
}

void TraceWindowTransitionTest::framesHeldAtAClickGoTheWayOfTheStateBefore_data()
{
    QTest::addColumn<int>("click");
    QTest::addColumn<bool>("byIdBefore");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<int>>("appendRows");
    QTest::addColumn<QList<int>>("byIdRows");
    QTest::addColumn<QList<int>>("logged");
    for (const char *format : {"asc", "blf"}) {
        for (const Case &c : cases()) {
            QTest::addRow("%s_%s_%s", c.byIdBefore ? "byId" : "chronological", c.name, format)
                << int(c.click) << c.byIdBefore << QString::fromLatin1(format) << c.appendRows
                << c.byIdRows << c.logged;
        }
    }
}

void TraceWindowTransitionTest::framesHeldAtAClickGoTheWayOfTheStateBefore()
{
    QFETCH(int, click);
    QFETCH(bool, byIdBefore);
    QFETCH(QString, format);
    QFETCH(QList<int>, appendRows);
    QFETCH(QList<int>, byIdRows);
    QFETCH(QList<int>, logged);
    const auto clicked = Click(click);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.") + format);

    IProject project(nullptr, QString());
    // The block the window's frames come through, as a box's block hands
    // them on: gathered, then in one queued call per batch.
    XBlock block(nullptr, QStringLiteral("CAN"), XBlock::NodeBlock);
    auto *window = new TraceWindow(&project, BusCan1, kTitle);
    QObject::connect(&block, &XBlock::recvFrames, window, &MdiWindow::appendFrames);
    window->setSaveFileChooser(
        [&](QWidget *, const QString &, const QString &, const QString &) { return path; });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    TraceModel *model = window->traceModel();
    auto switchLog = [window](bool on) {
        window->logAction()->setChecked(on);
        window->on_actionLogMessages_triggered();
    };
    auto toggle = [](QAction *action, const std::function<void()> &slot) {
        action->setChecked(!action->isChecked());
        slot();
    };
    auto toggleDisplay = [window, &toggle] {
        QAction *action = window->toolBarActions().at(2);
        toggle(action, [window] { window->on_actionToggleDisplay_triggered(); });
    };
    auto togglePause = [window, &toggle] {
        toggle(window->pauseAction(), [window] { window->on_actionUpdatePause_triggered(); });
    };
    auto deliver = [&block](int first, int last) {
        for (int t = first; t <= last; ++t) {
            FrameDataWrapper frame = numberedFrame(t);
            block.deliverFrame(&frame, 0);
        }
    };

    // The state before the click.
    if (clicked != Click::LogOn)
        switchLog(true);
    if (clicked == Click::Resume)
        togglePause();
    if (byIdBefore)
        toggleDisplay();

    // One frame of each identifier has been on screen for a tick (the
    // analysis table lists them); then frames the window holds for its
    // next tick, and frames its block gathered for it and has not handed
    // on when the click comes.
    deliver(1, 4);
    QCoreApplication::processEvents();
    window->refreshTick();
    deliver(5, kPerSide / 2 + 2);
    QCoreApplication::processEvents();
    deliver(kPerSide / 2 + 3, kPerSide);

    switch (clicked) {
    case Click::LogOff:
        switchLog(false);
        break;
    case Click::LogOn:
        switchLog(true);
        break;
    case Click::Pause:
    case Click::Resume:
        togglePause();
        break;
    case Click::DisplayMode:
        toggleDisplay();
        break;
    case Click::FilterDialog: {
        ModalAnswerer answerer;
        answerer.then(excludeInDialog);
        window->on_actionPredefinedFilter_triggered();
        QVERIFY(answerer.allAnswered());
        break;
    }
    case Click::FilterList:
        model->filter()->addExclude(kFilteredId);
        break;
    case Click::RowCheckBox: {
        const int row = analysisRow(window, kFilteredId);
        QVERIFY(row >= 0);
        window->analysisTable()->item(row, 0)->setData(Qt::CheckStateRole, Qt::Unchecked);
        break;
    }
    case Click::AllRowsCheckBox:
        window->checkStatusAllSlots(false);
        break;
    case Click::RowFilter: {
        const int row = analysisRow(window, kFilteredId);
        QVERIFY(row >= 0);
        window->trigger(TraceWindow::Control::RowFilter, row, false);
        break;
    }
    case Click::Clear:
        window->on_actionClear_triggered();
        break;
    case Click::Close:
        delete window;
        window = nullptr;
        break;
    }

    if (window) {
        deliver(kPerSide + 1, 2 * kPerSide);
        QCoreApplication::processEvents();
        window->refreshTick();
        // Every frame was counted, whatever became of it.
        if (clicked != Click::Clear) {
            int counted = 0;
            for (const FrameInfo &info : qAsConst(model->frameInfos()))
                counted += info.count;
            QCOMPARE(counted, 2 * kPerSide);
        }
        const bool byId = model->byIdMode();
        QCOMPARE(shownTimes(model), byId ? byIdRows : appendRows);
        toggleDisplay();
        QCOMPARE(shownTimes(model), byId ? appendRows : byIdRows);
        if (window->logAction()->isChecked())
            switchLog(false);
        delete window;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    // A window that goes leaves its file to be finished behind.
    TraceLogFinisher::instance().waitForAll();
    QCOMPARE(loggedTimes(path), logged);
    // What python-can reads of a file does not depend on the view that
    // logged it: the chronological rows ask it.
    if (byIdBefore)
        return;
    QString skip;
    const QList<int> peer = pythonCanTimes(path, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QCOMPARE(peer, logged);
}

// Where a frame waits on its way to a trace window's rows.
enum class Waits { Gathered, InIntake, Shown };

void TraceWindowTransitionTest::traceLogBeginsWhereItsBlockReceives_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("waits");
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("windowCloses"); // the log's end: Log off, or the window goes
    const struct
    {
        const char *name;
        Waits waits;
    } places[] = {{"gathered", Waits::Gathered}, {"inIntake", Waits::InIntake}, {"shown", Waits::Shown}};
    for (const char *format : {"asc", "blf", "bin"}) {
        for (const auto &place : places) {
            for (const bool held : {false, true}) {
                for (const bool closes : {false, true}) {
                    QTest::addRow("%s_%s_%s_%s", format, place.name, held ? "held" : "live",
                                  closes ? "windowCloses" : "logOff")
                        << QString::fromLatin1(format) << int(place.waits) << held << closes;
                }
            }
        }
    }
}

// A box's log on the same block, switched on before the trace's, holds
// more than the trace's log: the frames its block received between the two
// switches, and only those. What the block received after the trace's
// switch is in the trace's file wherever it waited (gathered by the block,
// in the window's intake, on screen) when the log ended, at Log off or with
// its window, frames the receive path held and handed on later too, and the
// window tells nothing left out.
void TraceWindowTransitionTest::traceLogBeginsWhereItsBlockReceives()
{
    QFETCH(QString, format);
    QFETCH(int, waits);
    QFETCH(bool, held);
    QFETCH(bool, windowCloses);
    const auto place = Waits(waits);
    QTemporaryDir dir;
    const QString tracePath = dir.filePath(QStringLiteral("trace.") + format);
    const QString boxPath = dir.filePath(QStringLiteral("box.") + format);

    IProject project(nullptr, QString());
    auto owned = std::make_unique<XBlock>(nullptr, QStringLiteral("CAN 1"), XBlock::RootBlock);
    XBlock &block = *owned;
    auto *window = new TraceWindow(&project, BusCan1, kTitle);
    // Connected as a box connects its windows: the window knows its block
    // before the block hands it a first batch.
    QObject::connect(&block, &XBlock::recvFrames, window, &MdiWindow::appendFrames);
    window->followSource(&block);
    window->setSaveFileChooser(
        [&](QWidget *, const QString &, const QString &, const QString &) { return tracePath; });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    TraceModel *model = window->traceModel();
    auto switchLog = [window](bool on) {
        window->logAction()->setChecked(on);
        window->on_actionLogMessages_triggered();
    };
    // The frames are left where the case says: the block's batch not
    // handed on, handed on but waiting for the window's tick, or shown.
    auto deliver = [&](int first, int last, bool heldFrames) {
        for (int t = first; t <= last; ++t) {
            FrameDataWrapper frame = numberedFrame(t);
            if (heldFrames)
                frame.data->timeLine = 1;
            block.deliverFrame(&frame, 0);
        }
        if (place == Waits::Gathered)
            return;
        QCoreApplication::processEvents();
        if (place == Waits::Shown)
            window->refreshTick();
    };

    XFrameLogger *boxLogger = block.loggerForNewLog(boxPath);
    QVERIFY(boxLogger && boxLogger->open(boxPath, 0, 0));
    block.setLogging(true);
    deliver(1, kPerSide, false);
    switchLog(true);
    QVERIFY(model->isLogging());
    deliver(kPerSide + 1, 2 * kPerSide, held);
    QCOMPARE(model->logLeftOut(), quint64(0));
    if (!windowCloses)
        switchLog(false);
    block.setLogging(false);
    block.closeLog();
    delete window;
    owned.reset();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    TraceLogFinisher::instance().waitForAll();
    QCOMPARE(loggedTimes(boxPath), times(1, 2 * kPerSide));
    QCOMPARE(loggedTimes(tracePath), times(kPerSide + 1, 2 * kPerSide));
}

CORVANE_TEST_CLASS(TraceWindowTransitionTest);
#include "tst_tracewindowtransitions.moc"
