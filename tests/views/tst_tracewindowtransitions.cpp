#include "peertools.h"
#include "testregistry.h"
#include "tracetestframes.h"

#include <device/xbusframe.h>
#include <device/xframedata.h>
#include <logging/asclogparser.h>
#include <logging/blflogparser.h>
#include <project/iproject.h>
#include <views/tracemodel.h>
#include <views/traceview.h>
#include <views/tracewindow.h>
#include <views/tvfilter.h>

#include <QAction>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

// A click on the trace window while frames wait for its next tick: each
// frame that came before the click is shown and logged as the state before
// the click says, each that came after as the state after it.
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

enum class Click {
    LogOff,
    LogOn,
    Pause,
    Resume,
    DisplayModeThere,
    DisplayModeBack,
    FilterChange,
    Clear,
    Close,
};

} // namespace

class TraceWindowTransitionTest : public QObject
{
    Q_OBJECT

private slots:
    void framesHeldAtAClickGoTheWayOfTheStateBefore_data();
    void framesHeldAtAClickGoTheWayOfTheStateBefore();
};

void TraceWindowTransitionTest::framesHeldAtAClickGoTheWayOfTheStateBefore_data()
{
    QTest::addColumn<int>("click");
    QTest::addColumn<QString>("format");
    // The rows of the append view and of the by-identifier view at the
    // end, and the log's frames; all by time.
    QTest::addColumn<QList<int>>("appendRows");
    QTest::addColumn<QList<int>>("byIdRows");
    QTest::addColumn<QList<int>>("logged");

    const QList<int> before = times(1, kPerSide);
    const QList<int> after = times(kPerSide + 1, 2 * kPerSide);
    const QList<int> all = before + after;
    struct Row
    {
        const char *name;
        Click click;
        QList<int> appendRows;
        QList<int> byIdRows;
        QList<int> logged;
    };
    const QList<int> byIdAfter = times(2 * kPerSide - 3, 2 * kPerSide); // the last of each id
    const QList<int> byIdBefore = times(kPerSide - 3, kPerSide);
    const Row rows[] = {
        {"logOff", Click::LogOff, all, {}, before},
        {"logOn", Click::LogOn, all, {}, after},
        // Frames that come while paused make no rows and are not logged.
        {"pause", Click::Pause, before, {}, before},
        {"resume", Click::Resume, after, {}, after},
        {"displayModeThere", Click::DisplayModeThere, before, byIdAfter, all},
        {"displayModeBack", Click::DisplayModeBack, after, byIdBefore, all},
        // The filter hides the rows of its identifier, those before too;
        // the log holds what passed the filter when the frame came.
        {"filterChange", Click::FilterChange, times(1, 2 * kPerSide, kFilteredId), {},
         before + times(kPerSide + 1, 2 * kPerSide, kFilteredId)},
        {"clear", Click::Clear, after, {}, all},
        {"close", Click::Close, {}, {}, before},
    };
    for (const char *format : {"asc", "blf"}) {
        for (const Row &row : rows) {
            QTest::addRow("%s_%s", row.name, format)
                << int(row.click) << QString::fromLatin1(format) << row.appendRows << row.byIdRows
                << row.logged;
        }
    }
}

void TraceWindowTransitionTest::framesHeldAtAClickGoTheWayOfTheStateBefore()
{
    QFETCH(int, click);
    QFETCH(QString, format);
    QFETCH(QList<int>, appendRows);
    QFETCH(QList<int>, byIdRows);
    QFETCH(QList<int>, logged);
    const auto clicked = Click(click);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.") + format);

    IProject project(nullptr, QString());
    auto *window = new TraceWindow(&project, BusCan1, kTitle);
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

    // The state before the click.
    if (clicked != Click::LogOn)
        switchLog(true);
    if (clicked == Click::Resume)
        togglePause();
    if (clicked == Click::DisplayModeBack)
        toggleDisplay();

    // In batches, as a block hands them on. No tick runs between the
    // frames and the click: a live view holds them.
    auto feed = [&window](int first, int last) {
        for (int t = first; t <= last; t += 4) {
            FrameBatch batch;
            for (int i = t; i < t + 4 && i <= last; ++i)
                batch.append(numberedFrame(i));
            window->appendFrames(batch);
        }
    };
    feed(1, kPerSide);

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
    case Click::DisplayModeThere:
    case Click::DisplayModeBack:
        toggleDisplay();
        break;
    case Click::FilterChange:
        model->filter()->addExclude(kFilteredId);
        break;
    case Click::Clear:
        window->on_actionClear_triggered();
        break;
    case Click::Close:
        delete window;
        window = nullptr;
        break;
    }

    if (window) {
        feed(kPerSide + 1, 2 * kPerSide);
        window->refreshTick();
        // Every frame was counted, whatever became of it.
        if (clicked != Click::Clear && clicked != Click::FilterChange) {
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

    QCOMPARE(loggedTimes(path), logged);
    QString skip;
    const QList<int> peer = pythonCanTimes(path, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QCOMPARE(peer, logged);
}

CORVANE_TEST_CLASS(TraceWindowTransitionTest);
#include "tst_tracewindowtransitions.moc"
