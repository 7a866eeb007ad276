#include "project.h"

#include "projectshell.h"

#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include <device/hal.h>
#include <device/xcmdframe.h>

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

namespace {

const int QuitDelayMs = 250;
const int LinkThreadNice = -10;

// Linux lets a thread lower its nice value only with the right privilege;
// without it the link simply runs at normal priority.
void raiseCurrentThreadPriority()
{
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, LinkThreadNice) != 0)
        qCDebug(lcDevice) << "link thread keeps its normal priority";
}

} // namespace

Project::Project(ProjectShell *shell, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
{
    qRegisterMetaType<XBusFrame>();
    connect(this, &Project::halCmdFrameResponse, this, &Project::takeProtocolsAfterReset);
    m_protocolsWait = new QTimer(this);
    m_protocolsWait->setSingleShot(true);
    m_protocolsWait->setInterval(ProtocolsWaitMs);
    connect(m_protocolsWait, &QTimer::timeout, this, &Project::placeWithoutProtocols);
}

void Project::deviceWasReset()
{
    DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
    emit sigDeviceReset();
    m_awaitingProtocols = true;
    m_protocolsWait->start();
    sendRawData(XCmdFrame::buildDeviceCmdGetProtocols());
}

void Project::placeWithoutProtocols()
{
    // The answer is still taken when it comes: everything is then placed
    // again, the ISO-TP set-up with it.
    if (m_awaitingProtocols)
        placeDeviceEntries(true);
}

void Project::takeProtocolsAfterReset(const QByteArray &pdu)
{
    if (!m_awaitingProtocols)
        return;
    const XCmdFrame frame(pdu);
    if (frame.header() != DeviceFrameHeader::DeviceCommand || frame.responseType() != CmdResponseProtocols)
        return;
    m_awaitingProtocols = false;
    m_protocolsWait->stop();
    DeviceFeatureFlags::instance().setSupportedProtocols(frame.data());
    placeDeviceEntries(true);
    emit sigDeviceProtocolsRead();
}

void Project::deviceRoomFreed()
{
    if (!m_deviceEntries.hasMissing() || m_missingRetryQueued.exchange(true))
        return;
    // Later, never inside the deletion that freed the room: the one deleting
    // may hold locks a placing takes, or be a part that is going.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_missingRetryQueued = false;
            placeMissingDeviceEntries();
        },
        Qt::QueuedConnection);
}

QWidget *Project::mainWindow() const
{
    return m_shell ? m_shell->mainWindow() : nullptr;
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
    DeviceEntryRegistry::noteSent();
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

void Project::handleProgramFrame(const QByteArray &) {}
void Project::handleDeviceOpened() {}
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
    connect(link, &HAL::serverReach, this, &Project::halServerReach);
    // A project that can take bus traffic in the link's thread gets it
    // there: a queued call per frame through the GUI thread would let a busy
    // bus fill the GUI's event queue without bound.
    const Qt::ConnectionType frameRoad =
        takesFramesInLinkThread() ? Qt::DirectConnection : Qt::AutoConnection;
    connect(link, &HAL::normalFrame, this, &Project::handleFrame, frameRoad);
    // On the frames' own road, so the new time line starts exactly between
    // the old link's last frame and the new one's first.
    connect(link, &HAL::updateDeviceConnState, this,
            [this](const QString &, bool opened) {
                if (opened)
                    handleDeviceOpened();
            },
            frameRoad);
    connect(link, &HAL::reConDev, this, &Project::reConDev);
}

void Project::disconnectLink(HAL *link)
{
    disconnect(this, nullptr, link, nullptr);
    disconnect(link, nullptr, this, nullptr);
}
