#include "project.h"

#include <device/busengine.h>
#include <device/devicelog.h>
#include <device/hal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

const char BusEngineExecutableName[] = "corvane-busengine";

namespace {

const int EngineStartupWaitMs = 1000;
const int QuitDelayMs = 250;
const int LinkThreadNice = -10;

QString engineName()
{
    return QString::fromLatin1(BusEngineExecutableName);
}

// argv[0] of a process, or empty when it cannot be read (gone, a zombie, or
// not ours to read).
QString processProgram(const QString &pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = file.read(4096);
    return QString::fromLocal8Bit(head.left(head.indexOf('\0')));
}

// Linux lets a thread lower its nice value only with the right privilege;
// without it the link simply runs at normal priority.
void raiseCurrentThreadPriority()
{
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, LinkThreadNice) != 0)
        qCDebug(lcDevice) << "link thread keeps its normal priority";
}

} // namespace

QList<qint64> runningBusEngines()
{
    QList<qint64> pids;
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        const QString program = processProgram(entry);
        if (!program.isEmpty() && QFileInfo(program).fileName() == engineName())
            pids.append(pid);
    }
    return pids;
}

bool startBusEngineAt(const QString &path, qint64 *pid, const QStringList &arguments)
{
    qCDebug(lcDevice).noquote() << QCoreApplication::translate("Project", "f = %1").arg(path);
    const QFileInfo info(path);
    // A relative path would depend on the working directory: never start
    // from there.
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return false;
    // No shell, and no arguments but the caller's; the engine's output goes
    // nowhere, so it holds none of our pipes open.
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(info.absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached(pid)) {
        qCWarning(lcDevice).noquote() << QStringLiteral("could not start %1").arg(path);
        return false;
    }
    // Give the engine time to open its server before the link connects.
    QThread::msleep(EngineStartupWaitMs);
    return true;
}

bool launchBusEngine()
{
    if (!runningBusEngines().isEmpty())
        return true;

    const QSettings native;
    const QString installPath = native.value(QStringLiteral("InstallPath")).toString();
    if (!installPath.isEmpty()) {
        if (QDir::isAbsolutePath(installPath)) {
            if (startBusEngineAt(QDir(installPath).filePath(engineName())))
                return true;
        } else {
            qCWarning(lcDevice).noquote()
                << QStringLiteral("InstallPath %1 is not absolute, ignored").arg(installPath);
        }
    }
    return startBusEngineAt(QDir(QCoreApplication::applicationDirPath()).filePath(engineName()));
}

Project::Project(MainWindow *mainWindow, QObject *parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
{
    qRegisterMetaType<XBusFrame>();
}

Project::~Project()
{
    if (m_linkThread) {
        // The attached link is deleted in its own thread when it finishes.
        m_linkThread->quit();
        m_linkThread->wait();
        delete m_linkThread;
        m_linkThread = nullptr;
        m_links.removeAll(m_hal);
    }
    qDeleteAll(m_links);
    m_links.clear();
}

void Project::setRunState(int state)
{
    m_runState = state;
}

void Project::sendRawData(const QByteArray &raw)
{
    emit sigSendRawData(raw);
}

void Project::sendFrame(const XBusFrame *frame)
{
    if (!frame)
        return;
    XBusFrame copy(*frame);
    copy.setAutoDelete(false);
    emit sigSendFrame(copy);
    if (frame->autoDelete())
        delete frame;
}

void Project::updateDeviceList(const QStringList &) {}
void Project::updateDeviceConnState(const QString &, bool) {}
void Project::handleFrame(const QByteArray &) {}
void Project::reConDev(const QString &) {}

void Project::closeDevice()
{
    emit sigCloseDevice();
}

void Project::ensureHal()
{
    if (!m_hal && m_links.isEmpty())
        createBusEngine();
}

void Project::createBusEngine()
{
    if (launchBusEngine()) {
        m_links.append(new BusEngine(this, QStringLiteral("127.0.0.1")));
        setHAL(m_links.first());
        return;
    }
    reportMissingBusEngine();
}

void Project::reportMissingBusEngine()
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"),
                    tr("The bus engine app has not been found, please reinstall the Corvane "
                       "application to fix it."),
                    QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() == QMessageBox::Ok)
        QTimer::singleShot(QuitDelayMs, qApp, &QCoreApplication::quit);
}

void Project::setHAL(HAL *link)
{
    if (!link || link == m_hal)
        return;
    if (m_hal) {
        disconnectLink(m_hal);
        if (m_linkThread) {
            m_linkThread->quit();
            m_linkThread->wait();
            delete m_linkThread;
            m_linkThread = nullptr;
            m_links.removeAll(m_hal);
        }
    }
    m_hal = link;

    m_linkThread = new QThread;
    m_linkThread->setObjectName(QStringLiteral("device link"));
    link->moveToThread(m_linkThread);
    connect(m_linkThread, &QThread::started, link, &HAL::spareHook1);
    connect(m_linkThread, &QThread::started, link, [] { raiseCurrentThreadPriority(); });
    connect(m_linkThread, &QThread::finished, link, &QObject::deleteLater);

    connectLink(link);

    m_linkThread->start(QThread::TimeCriticalPriority);
    qCDebug(lcDevice).noquote() << QStringLiteral("HAL driver mode is %1").arg(link->name());
}

void Project::connectLink(HAL *link)
{
    connect(this, &Project::sigRefreshDevice, link, qOverload<int>(&HAL::slotRefreshDevice),
            Qt::QueuedConnection);
    connect(this, &Project::sigOpenDevice, link, &HAL::slotOpenDevice, Qt::QueuedConnection);
    connect(this, &Project::sigCloseDevice, link, &HAL::slotCloseDevice, Qt::QueuedConnection);
    connect(this, &Project::sigSendRawData, link, &HAL::sendRawData);
    connect(this, &Project::sigSendFrame, link, &HAL::sendBusFrame);
    connect(this, &Project::sigServerChanged, link, qOverload<>(&HAL::slotRefreshDevice));

    connect(link, &HAL::updateDeviceList, this, &Project::updateDeviceList);
    connect(link, &HAL::updateDeviceConnState, this, &Project::updateDeviceConnState);
    connect(link, &HAL::cmdFrameResponse, this, &Project::halCmdFrameResponse);
    connect(link, &HAL::upgradeFrameResponse, this, &Project::halUpgradeResponse);
    connect(link, &HAL::isotpFrameResponse, this, &Project::halIsotpResponse);
    // A project that can take bus traffic in the link's thread gets it
    // there: a queued call per frame through the GUI thread would let a busy
    // bus fill the GUI's event queue without bound.
    connect(link, &HAL::normalFrame, this, &Project::handleFrame,
            takesFramesInLinkThread() ? Qt::DirectConnection : Qt::AutoConnection);
    connect(link, &HAL::reConDev, this, &Project::reConDev);
}

void Project::disconnectLink(HAL *link)
{
    disconnect(this, nullptr, link, nullptr);
    disconnect(link, nullptr, this, nullptr);
}
