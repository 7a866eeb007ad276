#include "selfcheck.h"

#include "mainwindow.h"

#include <project/iproject.h>
#include <project/project.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

namespace {

enum Outcome { Pending = -1, Passed = 0, Failed = 1 };

void tell(FILE *stream, const QString &text)
{
    QTextStream(stream) << "corvane --self-check: " << text << '\n';
}

// The executables of the running bus engines, so that the caller can see
// which one the program found.
QStringList runningEnginePrograms()
{
    QStringList programs;
    const QList<qint64> pids = runningBusEngines();
    for (const qint64 pid : pids)
        programs.append(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)));
    return programs;
}

} // namespace

bool SelfCheck::requested(const QStringList &arguments)
{
    return arguments.value(1) == QLatin1String("--self-check");
}

QString SelfCheck::projectPath(const QStringList &arguments)
{
    return arguments.value(2);
}

int SelfCheck::run(const QString &projectPath, int timeoutMs)
{
    // Looked for before any window exists: a missing engine is otherwise a
    // message box that nobody here would answer.
    if (!launchBusEngine()) {
        tell(stderr, QStringLiteral("no bus engine runs or was found beside %1")
                         .arg(QCoreApplication::applicationDirPath()));
        return Failed;
    }
    for (const QString &program : runningEnginePrograms())
        tell(stdout, QStringLiteral("bus engine %1").arg(program));

    int outcome = Pending;
    // Armed before the window is built: a box opened while the project
    // loads would hold the check forever. Leaving the event loops ends such
    // a box, and every later one returns at once.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&outcome, timeoutMs] {
        tell(stderr, QStringLiteral("no device of the bus engine opened within %1 ms").arg(timeoutMs));
        outcome = Failed;
        QCoreApplication::exit(Failed);
    });
    deadline.start(timeoutMs);

    MainWindow window(projectPath);
    IProject *project = window.project();
    if (outcome == Pending && !(project && project->hal())) {
        tell(stderr, QStringLiteral("the project made no device link"));
        outcome = Failed;
    }
    if (outcome != Pending)
        return outcome;

    const auto pass = [&outcome] {
        if (outcome != Pending)
            return;
        tell(stdout, QStringLiteral("device opened"));
        outcome = Passed;
        QCoreApplication::exit(Passed);
    };
    // The link may have opened the device while the window was built; the
    // project's state tells, and the signal tells of a later one.
    QObject::connect(project, &IProject::devConnectStateChanged, &window, [pass](bool isConnected) {
        if (isConnected)
            pass();
    });
    if (project->deviceConnected())
        QTimer::singleShot(0, &window, pass);
    window.show();
    QCoreApplication::exec();
    return outcome;
}
