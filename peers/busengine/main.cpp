// corvane-busengine: a stand-in for the companion program that owns the
// interface device. It serves virtual devices over the bus engine's TCP
// protocol on 127.0.0.1, for the demo and for the tests.
#include "engineserver.h"
#include "isotpbridge.h"
#include "deviceprofile.h"
#include "virtualdevice.h"

#include <device/busengine.h>
#include <ecu/ecutable.h>

#include <QCommandLineParser>
#include <QFileInfo>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <QTimer>

#include <cerrno>
#include <functional>
#include <limits>
#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The signal handlers write to [1] and the event loop reads from [0]. It is filled before any
// handler is installed.
int signalPipe[2] = {-1, -1};
constexpr char QuitByte = 1;
constexpr char HoldByte = 2;

void onTerminate(int)
{
    // A signal handler may call very little, and write() is among the calls allowed. So it only
    // leaves a byte, and the event loop does the work.
    const char byte = QuitByte;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void onHold(int)
{
    const char byte = HoldByte;
    // Nothing can be done about a failed write here; the result is taken only to keep the compiler
    // quiet.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the engine shuts down normally;
// SIGUSR1 calls hold, when there is one.
void installQuitOnSignal(QCoreApplication &app, const std::function<void()> &hold)
{
    // Without the pair no handler is installed, and the signals keep their default action, which
    // ends the process at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    // hold is captured by copy, so the notifier does not depend on the caller's object staying
    // alive.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier, hold] {
        char byte = 0;
        // One byte is read per activation; if more are waiting, the notifier fires again. A failed
        // read or a closed pair counts as a request to quit, since nothing more could arrive.
        if (::read(signalPipe[0], &byte, 1) != 1 || byte == QuitByte) {
            notifier->setEnabled(false);
            app.quit();
            return;
        }
        if (hold)
            hold();
    });
    // Without hold, SIGUSR1 keeps its default action, which ends the process.
    if (hold) {
        struct sigaction action = {};
        action.sa_handler = onHold;
        sigemptyset(&action.sa_mask);
        // Lets system calls that the signal interrupts carry on, where they would otherwise fail
        // with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR1, &action, nullptr);
    }
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool processGone(pid_t pid)
{
    // Signal 0 delivers nothing and only checks that the process exists. A failure with EPERM
    // means it is there but belongs to someone else, so only ESRCH counts as gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Ends the engine with the process that started it (--exit-with), so that a
// test which dies or is killed leaves no engine behind. The engine's parent
// gets the kernel's parent-death signal, which ends the event loop like
// SIGTERM; any other process is watched through a pidfd, or polled where the
// kernel has none.
void quitWithProcess(QCoreApplication &app, pid_t pid)
{
    // Relies on the SIGTERM handler being installed already, or the parent-death signal would end
    // the process without a normal shutdown. If the parent went before this call, getppid() names
    // another process and the watching below takes over.
    if (pid == ::getppid()) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have gone between our start and the prctl call.
        if (::getppid() != pid)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return;
    }
#ifdef SYS_pidfd_open
    // A negative result means that the kernel lacks the call or refuses it, or that the process is
    // already gone. The polling below deals with each of these.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        // A pidfd becomes readable when its process ends, so nothing has to be read from it.
        auto *notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
            notifier->setEnabled(false);
            app.quit();
        });
        return;
    }
#endif
    auto *timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, &app, [&app, pid] {
        if (processGone(pid))
            app.quit();
    });
    // Without a pidfd the end of the process is noticed about a quarter of a second late at most,
    // as long as the event loop is free to run.
    timer->start(250);
    // Covers a process that is gone already, without waiting for the first timeout. quit() has no
    // effect before the event loop runs, so it is put off with a zero timer.
    if (processGone(pid))
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
}

QString hexId(quint32 id)
{
    // Only the digits are made upper case, so 2016 reads 0x7E0 and the prefix stays as it is.
    return QStringLiteral("0x") + QString::number(id, 16).toUpper();
}

// The demo project's diagnostic settings address this ECU: the ids are what
// a user types into another project's.
QString engineDescription()
{
    return QStringLiteral("Virtual interface devices for Corvane.\n"
                          "Each CAN channel has a simulated UDS ECU (ISO 15765-2): "
                          "requests on %1 (functional requests on %2), responses on %3.")
        .arg(hexId(EcuTable::PhysicalRequestId), hexId(EcuTable::FunctionalRequestId),
             hexId(EcuTable::ResponseId));
}

int fail(const QString &text)
{
    // Errors go to stderr, which leaves stdout to the line that names the port. The value returned
    // is the exit code, so main can return the call directly.
    QTextStream(stderr) << "corvane-busengine: " << text << '\n';
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-busengine"));

    QCommandLineParser parser;
    parser.setApplicationDescription(engineDescription());
    parser.addHelpOption();
    // Has no default value, so that isSet() can tell a typed port from the configured one.
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("TCP port on 127.0.0.1 (default: serverPort of config_hx.ini, else 8000; "
                       "0 picks a free port)."),
        QStringLiteral("port"));
    const QCommandLineOption devicesOption(QStringLiteral("devices"),
                                           QStringLiteral("Number of virtual devices (1-100)."),
                                           QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption noDemoOption(QStringLiteral("no-demo"),
                                          QStringLiteral("No cyclic demo traffic."));
    const QCommandLineOption noWiringOption(QStringLiteral("no-wiring"),
                                            QStringLiteral("CAN 1 and CAN 2 not wired together."));
    // Giving this option is what turns flooding on. Without it the flood count and bus are neither
    // used nor checked.
    const QCommandLineOption floodRateOption(
        QStringLiteral("flood-rate"),
        QStringLiteral("Flood a CAN channel once a device is open: frames a second, 0 = as fast "
                       "as the client reads."),
        QStringLiteral("rate"));
    const QCommandLineOption floodCountOption(QStringLiteral("flood-count"),
                                              QStringLiteral("Frames per open (0 = endless)."),
                                              QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption floodBusOption(QStringLiteral("flood-bus"),
                                            QStringLiteral("0 for CAN 1, 1 for CAN 2."),
                                            QStringLiteral("bus"), QStringLiteral("0"));
    const QCommandLineOption exitWithOption(
        QStringLiteral("exit-with"),
        QStringLiteral("End when the process with this id ends (for test runs)."),
        QStringLiteral("pid"));
    const QCommandLineOption familyOption(
        QStringLiteral("family"),
        QStringLiteral("Family the devices' version text names: ORVID, PELMO (default), TALMOR, "
                       "TALMOR2 or none. Only TALMOR and TALMOR2 run CAN FD (on a 40 MHz clock); "
                       "the others run classic CAN on 75 MHz."),
        QStringLiteral("family"), QStringLiteral("PELMO"));
    const QCommandLineOption silentOption(
        QStringLiteral("silent-queries"),
        QStringLiteral("Capability queries left unanswered, comma-separated: fd (CAN FD options), "
                       "bittiming (nominal bit timing), ip (IP settings)."),
        QStringLiteral("list"));
    const QCommandLineOption replyDelayOption(QStringLiteral("reply-delay"),
                                              QStringLiteral("Command replies held back this many ms."),
                                              QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption upgradeDirOption(
        QStringLiteral("upgrade-dir"),
        QStringLiteral("Folder where a finished firmware upgrade writes <device>.bin."),
        QStringLiteral("folder"));
    const QCommandLineOption upgradeFailOption(
        QStringLiteral("upgrade-fail-after"),
        QStringLiteral("Answer data line n of an upgrade with a failure."), QStringLiteral("n"),
        QStringLiteral("0"));
    const QCommandLineOption upgradeSilentOption(
        QStringLiteral("upgrade-silent-after"),
        QStringLiteral("Answer nothing from data line n of an upgrade on."), QStringLiteral("n"),
        QStringLiteral("0"));
    const QCommandLineOption commandLogOption(
        QStringLiteral("command-log"),
        QStringLiteral("File that gets a line per command the host sends: device name, bytes in hex."),
        QStringLiteral("file"));
    const QCommandLineOption clockStartOption(
        QStringLiteral("clock-start"),
        QStringLiteral("Where the devices' 16-bit millisecond counters start (0-65535)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption holdOption(
        QStringLiteral("hold-on-signal"),
        QStringLiteral("On SIGUSR1 every device holds its frames back for ms, as a program that is "
                       "held up takes none, then sends what waited rate times as fast as it came "
                       "(0 or none: all at once) until caught up; for tests."),
        QStringLiteral("ms[,rate]"));
    const QCommandLineOption lateStatusOption(
        QStringLiteral("isotp-late-status"),
        QStringLiteral("The send status of an ISO-TP request whose UDS bytes start with prefix comes "
                       "ms late, the statuses after it behind it; with fail the request is not sent "
                       "and its status tells so. May be given more than once; for tests."),
        QStringLiteral("prefix-hex:ms[:fail]"));
    parser.addOptions({lateStatusOption, holdOption, clockStartOption, commandLogOption, portOption, devicesOption, noDemoOption, noWiringOption, floodRateOption,
                       floodCountOption, floodBusOption, exitWithOption, familyOption, silentOption,
                       replyDelayOption, upgradeDirOption, upgradeFailOption, upgradeSilentOption});
    // Ends the program itself for --help and for unknown options, so the code below sees only
    // options declared above.
    parser.process(app);

    // Shared by all the conversions below. Each one overwrites it, so it has to be tested before
    // the next.
    bool ok = true;
    int port = BusEngine::configuredServerPort();
    if (parser.isSet(portOption)) {
        // 0 is accepted and lets the system choose; the port in use is then known only once the
        // server listens.
        port = parser.value(portOption).toInt(&ok);
        if (!ok || port < 0 || port > 65535)
            return fail(QStringLiteral("invalid port %1").arg(parser.value(portOption)));
    }
    // The default "1" goes through the same conversion and range check as a typed number.
    const int deviceCount = parser.value(devicesOption).toInt(&ok);
    if (!ok || deviceCount < 1 || deviceCount > 100)
        return fail(QStringLiteral("invalid device count %1").arg(parser.value(devicesOption)));

    FloodSettings flood;
    const bool flooding = parser.isSet(floodRateOption);
    if (flooding) {
        flood.rate = parser.value(floodRateOption).toInt(&ok);
        if (!ok || flood.rate < 0)
            return fail(QStringLiteral("invalid flood rate"));
        flood.count = parser.value(floodCountOption).toLongLong(&ok);
        if (!ok || flood.count < 0)
            return fail(QStringLiteral("invalid flood count"));
        flood.bus = parser.value(floodBusOption).toInt(&ok);
        if (!ok || (flood.bus != 0 && flood.bus != 1))
            return fail(QStringLiteral("invalid flood bus"));
    }

    pid_t exitWith = 0;
    if (parser.isSet(exitWithOption)) {
        // Read as 64 bits and compared with the limit before it is narrowed: 4294967297 would
        // otherwise turn into process 1. Zero and negative numbers are refused because kill()
        // takes them for process groups, and because 0 means below that no process is watched.
        const qint64 watched = parser.value(exitWithOption).toLongLong(&ok);
        if (!ok || watched <= 0 || watched > std::numeric_limits<pid_t>::max())
            return fail(QStringLiteral("invalid process id %1").arg(parser.value(exitWithOption)));
        exitWith = pid_t(watched);
    }

    // One profile is filled and checked here, then given to every device, so all devices of a run
    // behave alike.
    DeviceProfile profile;
    if (!DeviceProfile::parseFamily(parser.value(familyOption), profile.family))
        return fail(QStringLiteral("invalid family %1").arg(parser.value(familyOption)));
    if (!profile.parseSilentQueries(parser.value(silentOption)))
        return fail(QStringLiteral("invalid query list %1").arg(parser.value(silentOption)));
    profile.replyDelayMs = parser.value(replyDelayOption).toInt(&ok);
    if (!ok || profile.replyDelayMs < 0 || profile.replyDelayMs > 60000)
        return fail(QStringLiteral("invalid reply delay"));
    profile.upgradeFailAfter = parser.value(upgradeFailOption).toInt(&ok);
    if (!ok || profile.upgradeFailAfter < 0)
        return fail(QStringLiteral("invalid upgrade failure line"));
    profile.upgradeSilentAfter = parser.value(upgradeSilentOption).toInt(&ok);
    if (!ok || profile.upgradeSilentAfter < 0)
        return fail(QStringLiteral("invalid upgrade silence line"));
    profile.commandLog = parser.value(commandLogOption);
    if (parser.isSet(upgradeDirOption)) {
        profile.upgradeFolder = parser.value(upgradeDirOption);
        // The folder has to exist already; it is not created. A wrong path is told at the start,
        // not at the end of an upgrade.
        if (!QFileInfo(profile.upgradeFolder).isDir())
            return fail(QStringLiteral("no folder %1").arg(profile.upgradeFolder));
    }

    const int clockStart = parser.value(clockStartOption).toInt(&ok);
    // The limit is that of the 16-bit counter, so the cast to quint16 further down loses nothing.
    if (!ok || clockStart < 0 || clockStart > 0xFFFF)
        return fail(QStringLiteral("invalid clock start %1").arg(parser.value(clockStartOption)));

    QList<IsoTpBridge::LateStatus> lateStatuses;
    // The order on the command line is kept, and the first matching prefix decides. A narrow
    // prefix such as 22F190 has to be given before a wide one such as 22 to have any effect.
    for (const QString &text : parser.values(lateStatusOption)) {
        IsoTpBridge::LateStatus fault;
        if (!fault.parse(text))
            return fail(QStringLiteral("invalid late status %1").arg(text));
        lateStatuses.append(fault);
    }
    IsoTpBridge::setLateStatuses(lateStatuses);

    QList<VirtualDevice *> devices;
    for (int i = 0; i < deviceCount; ++i) {
        // Names and numbers start at 1, so the first device is VirtualBus-1. The devices belong to
        // app, which deletes them.
        auto *device = new VirtualDevice(QStringLiteral("VirtualBus-%1").arg(i + 1), i + 1, &app);
        device->setDemo(!parser.isSet(noDemoOption));
        device->setWired(!parser.isSet(noWiringOption));
        device->setProfile(profile);
        device->setClockStart(quint16(clockStart));
        // Left out without --flood-rate, as the settings in flood were not read then.
        if (flooding)
            device->setFlood(flood);
        devices.append(device);
    }

    // Gets the devices fully set up. As a local declared after app it is destroyed before app, and
    // so before the devices it serves.
    EngineServer server(devices);
    if (!server.listen(quint16(port)))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server.errorString()));
    // Tests that pass --port 0 read the port from here.
    QTextStream(stdout) << "listening on 127.0.0.1:" << server.port() << Qt::endl;

    // Stays empty without the option, and SIGUSR1 is then not handled.
    std::function<void()> hold;
    if (parser.isSet(holdOption)) {
        // "500,2" holds the frames for 500 ms and then catches up at twice the rate; "500" alone
        // gives rate 0, which sends all that waited at once.
        const QStringList parts = parser.value(holdOption).split(QLatin1Char(','));
        const qint64 holdMs = parts.value(0).toLongLong(&ok);
        // From 1 ms to one hour, with at most one rate after the comma.
        if (!ok || holdMs <= 0 || holdMs > 3600000 || parts.size() > 2)
            return fail(QStringLiteral("invalid hold %1").arg(parser.value(holdOption)));
        // Without a rate ok keeps its value from the conversion above, which is true at this
        // point, so the check below passes.
        const double rate = parts.size() > 1 ? parts.at(1).toDouble(&ok) : 0.0;
        // A rate above 0 but not above 1 is refused: frames would leave no faster than new ones
        // come in, and the device would never catch up.
        if (!ok || rate < 0 || (rate > 0 && rate <= 1.0))
            return fail(QStringLiteral("invalid catch-up rate %1").arg(parser.value(holdOption)));
        // Captures copies, as the variables of this block are gone when the signal comes. The
        // device pointers stay valid as long as the event loop runs.
        hold = [devices, holdMs, rate] {
            for (VirtualDevice *device : devices)
                device->holdFrames(holdMs, rate);
        };
    }
    // Comes before quitWithProcess(), whose parent-death signal depends on the SIGTERM handler.
    installQuitOnSignal(app, hold);
    if (exitWith > 0)
        quitWithProcess(app, exitWith);
    // Runs until a signal, the end of the watched process or another call to quit() ends the loop.
    const int result = app.exec();
    // Sessions (children of the server) go first: they release the devices.
    return result;
}
