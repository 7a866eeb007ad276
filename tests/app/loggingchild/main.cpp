// corvane-logging-child <project> <log folder> [<replayed log>]: Corvane as
// main() runs it, which once the device link has opened a device starts the
// measurement, logs in every format the buses have (each root block, and the
// trace windows of CAN 1 and FlexRay), starts an offline replay of the
// replayed log into CAN 2 when one is given, leaves the project with a change
// nobody saved, and prints "logging". The end-on-signal test sends it its signals.
// When the main window is asked to close, it prints "ending" and waits for a
// line on its input, so that the test can send a second signal while the
// first one's end is surely under way.
#include <app/mainwindow.h>
#include <app/programmain.h>
#include <device/xbusframe.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationreplayframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xreplayblock.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QDir>
#include <QEvent>
#include <QTimer>

#include <cstdio>

namespace {

// File names by interface: the root block's log, and the trace window's.
struct InterfaceLogs
{
    int interfaceIndex;
    const char *rootLog;
    const char *traceLog;
};

const InterfaceLogs kLogs[] = {
    {BusCan1, "can1.asc", "can1.blf"},
    {BusCan2, "can2.bin", nullptr},
    {BusLin1, "lin1.blf", nullptr},
    {BusFlexRay1, "flexray.asc", "flexray.blf"},
    {BusAll, "all.blf", nullptr},
};

bool startLogs(MainWindow &window, const QDir &folder)
{
    window.project()->setRunState(IProject::Running);
    for (SimulationWindow *simulation : window.simulationWindows()) {
        XBlock *root = simulation->view()->rootBlock();
        if (!root || !root->frame())
            continue;
        for (const InterfaceLogs &logs : kLogs) {
            if (logs.interfaceIndex != simulation->view()->interfaceIndex())
                continue;
            if (!root->frame()->startLogging(folder.filePath(QLatin1String(logs.rootLog))))
                return false;
            if (!logs.traceLog)
                continue;
            auto *trace = qobject_cast<TraceWindow *>(
                root->frame()->createWindow(SimulationFrame::TraceWindowKind, QString()));
            if (!trace || !trace->traceModel() || !trace->traceModel()->logger()
                || !trace->traceModel()->startLog(folder.filePath(QLatin1String(logs.traceLog)), 0, 0))
                return false;
        }
    }
    window.project()->projectStore()->root()->child(QStringLiteral("IProject"))
        ->child(QStringLiteral("description"))->setValue(QStringLiteral("changed, never saved"));
    return true;
}

// An offline replay item on CAN 2, started on the log at path.
bool startReplay(MainWindow &window, const QString &path)
{
    auto *replay = qobject_cast<XReplayBlock *>(
        window.simulationWindows().value(BusCan2)->view()->newItem(ReplayItem, QStringLiteral("Replay1_0001")));
    if (!replay)
        return false;
    emit qobject_cast<SimulationReplayFrame *>(replay->frame())->newReplayFile(path, nullptr, 0);
    emit replay->sigSetReplayState(ReplayStart);
    return true;
}

// Prints "ending" once, when the window it watches is asked to close, and
// holds the close until a line (or the end) of the standard input.
class CloseAnnouncer : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && !m_announced) {
            m_announced = true;
            std::printf("ending\n");
            std::fflush(stdout);
            char line[16];
            [[maybe_unused]] const char *read = std::fgets(line, sizeof line, stdin);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_announced = false;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvane-logging-child <project> <log folder> [<replayed log>]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    const QString replayed = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    return runCorvane(2, argv, [folder, replayed](MainWindow &window) {
        window.installEventFilter(new CloseAnnouncer(&window));
        auto *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, folder, replayed] {
            if (!window.project() || !window.project()->deviceConnected())
                return;
            poll->stop();
            const bool started = startLogs(window, folder) && (replayed.isEmpty() || startReplay(window, replayed));
            std::printf(started ? "logging\n" : "logging failed\n");
            std::fflush(stdout);
        });
        poll->start(100);
    });
}
