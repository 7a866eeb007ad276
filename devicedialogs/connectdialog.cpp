/*
 * Passes the user's open, close and refresh requests to the project as signals and, after a
 * connection report, asks the device what it can do. updateDeviceConnState starts a short delay,
 * sendQueries resets the capability flags and sends the queries, and handleCmdResponse sorts the
 * replies by header and kind into the shared DeviceFeatureFlags. The version reply ends the round,
 * and replies after it are ignored. The project may be null, so each use of it is guarded.
 */
#include "connectdialog.h"

#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include <device/xcmdframe.h>
#include "ui_connectdialog.h"

#include <project/iproject.h>
#include <utilbase/base.h>

#include <QTimer>

// Both values are read when a timer is started, so a change applies from the next connection
// report on.
int ConnectDialog::queryDelayMs = 150;
int ConnectDialog::responseTimeoutMs = BusEngine::DefaultReplyTimeoutMs;

ConnectDialog::ConnectDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project), m_ui(new Ui::ConnectDialog)
{
    m_ui->setupUi(this);
    // Room for what is told about the bus engine: a wrapped label in the
    // dialog's fixed layout would otherwise be cut after its first line.
    m_ui->m_lbEngineStatus->setMinimumHeight(5 * m_ui->m_lbEngineStatus->fontMetrics().lineSpacing());
    if (m_project)
        m_project->ensureHal();
    m_responseTimer = new QTimer(this);
    // One time-out at most for each round of queries; starting the timer again while it runs
    // restarts the full wait.
    m_responseTimer->setSingleShot(true);
    connect(m_responseTimer, &QTimer::timeout, this, &ConnectDialog::m_responseTimerTimeout);
    if (m_project) {
        connect(m_project, &Project::halCmdFrameResponse, this, &ConnectDialog::handleCmdResponse);
        connect(m_project, &Project::halServerReach, this, &ConnectDialog::showServerReach);
    }
}

ConnectDialog::~ConnectDialog()
{
    delete m_ui;
}

void ConnectDialog::setDisconnectedStyle(bool disconnected)
{
    m_ui->m_lbDeviceList->setStyleSheet(disconnected ? QStringLiteral("color:red;")
                                                     : QStringLiteral("color:black;"));
}

void ConnectDialog::updateDeviceList(QStringList listDev)
{
    m_ui->m_cbDeviceList->clear();
    m_ui->m_cbDeviceList->addItems(listDev);
}

void ConnectDialog::updateDeviceConnState(QString devName, bool isConnected)
{
    Q_UNUSED(devName)
    m_ui->m_pteDeviceInfo->clear();
    // Either kind of report ends the round in progress, so replies that arrive before the next
    // sendQueries are dropped and the old time-out no longer writes into the cleared info box.
    m_awaitingVersion = false;
    m_responseTimer->stop();
    if (isConnected) {
        m_ui->m_lbDeviceStatus->setText(tr("Connected"));
        // The status label changes at once, while the queries wait for the delay without blocking
        // the event loop.
        QTimer::singleShot(queryDelayMs, this, &ConnectDialog::sendQueries);
    } else {
        m_ui->m_lbDeviceStatus->setText(tr("Disconnected"));
        if (m_project)
            emit m_project->rootDevNameUpdate(QStringLiteral("NONE"));
    }
}

// All six go out back to back; the replies are sorted by kind as they come.
void ConnectDialog::sendQueries()
{
    // The flags are shared by the whole program. These three are only ever set to true by a reply,
    // so they must be cleared before the queries go out; otherwise a device that stays silent on a
    // query would keep the answer of the one before it.
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setCanFdSupported(false);
    flags.setBitTimingCmdSupported(false);
    flags.setEthernetSupported(false);
    if (m_project) {
        m_project->sendRawData(XCmdFrame::buildCanCmdGetFdOptions(0));
        m_project->sendRawData(XCmdFrame::buildCanCmdGetFdOptions(1));
        m_project->sendRawData(XCmdFrame::buildDeviceCmdGetProtocols());
        m_project->sendRawData(XCmdFrame::buildCanCmdGetBitTiming(0));
        m_project->sendRawData(XCmdFrame::buildDeviceCmdGetEthernetAddress());
        // Goes last because its reply closes the round: handleDeviceReply clears
        // m_awaitingVersion, and whatever comes in afterwards is not looked at.
        m_project->sendRawData(XCmdFrame::buildDeviceCmdGetVersion());
    }
    m_awaitingVersion = true;
    m_responseTimer->start(responseTimeoutMs);
}

void ConnectDialog::handleCmdResponse(QByteArray raw)
{
    // Replies count from the last query until the version reply; after the
    // time-out they still tell what the device is.
    if (!m_awaitingVersion)
        return;
    const XCmdFrame frame(raw);
    // The kind alone does not select the handler: the frame header decides first between channel
    // and device replies, and a frame with neither header is dropped.
    const int kind = frame.responseType();
    if (frame.isCommand())
        handleChannelReply(frame, kind);
    else if (frame.header() == DeviceFrameHeader::DeviceCommand)
        handleDeviceReply(frame, kind);
}

void ConnectDialog::handleChannelReply(const XCmdFrame &frame, int kind)
{
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    if (kind == CmdResponseCanFdOptions) {
        quint8 header = 0, enable = 0, brs = 0, arbitration = 0, data = 0;
        int busId = 0;
        // A reply that cannot be parsed leaves the flag false. The parsed values serve only the
        // log line; one readable reply from either channel is enough to mark the device as CAN FD
        // capable.
        if (frame.parseCmdResponseCanGetFdOptions(header, busId, enable, brs, arbitration, data) != 0)
            return;
        qCDebug(lcDevice).noquote()
            << QStringLiteral("get CAN %1 FD options: enable = %2, brsEnable = %3, arbiRate = %4, dataRate = %5")
                   .arg(busId).arg(enable).arg(brs).arg(arbitration).arg(data);
        flags.setCanFdSupported(true);
    } else if (kind == CmdResponseCanBitTiming) {
        qCDebug(lcDevice).noquote() << QStringLiteral("get BitTiming command response, enable BTCmd Support");
        // The content is not parsed: that the device answers the query at all is what shows its
        // support.
        flags.setBitTimingCmdSupported(true);
    }
}

void ConnectDialog::handleDeviceReply(const XCmdFrame &frame, int kind)
{
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    if (kind == CmdResponseProtocols) {
        flags.setSupportedProtocols(frame.data());
        return;
    }
    if (kind == CmdResponseEthernetAddress) {
        qCDebug(lcDevice).noquote() << QStringLiteral("device support ethernet");
        flags.setEthernetSupported(true);
        return;
    }
    // Kinds not handled above reach this point too. Without a version text the method returns
    // early, so the round stays open and the time-out keeps running.
    const QString v = frame.responseText(CmdResponseVersion);
    if (v.isEmpty())
        return;
    qCDebug(lcDevice).noquote() << QStringLiteral("reqVersion get response: %1").arg(v);
    // The whole text is searched here, TALMOR2 before TALMOR; no match keeps the old code.
    const QString upper = v.toUpper();
    if (upper.contains(QLatin1String("ORVID")))
        flags.setFamilyCode(DeviceFeatureFlags::Orvid);
    else if (upper.contains(QLatin1String("PELMO")))
        flags.setFamilyCode(DeviceFeatureFlags::Pelmo);
    else if (upper.contains(QLatin1String("TALMOR2")))
        flags.setFamilyCode(DeviceFeatureFlags::Talmor2);
    else if (upper.contains(QLatin1String("TALMOR")))
        flags.setFamilyCode(DeviceFeatureFlags::Talmor);
    qCDebug(lcDevice).noquote() << QStringLiteral("device type = %1").arg(flags.familyCode());
    // The name comes from the stored family code, not from the reply text, and an empty one is not
    // announced.
    const QString name = flags.familyName();
    if (!name.isEmpty() && m_project)
        emit m_project->rootDevNameUpdate(name);
    const int colon = v.lastIndexOf(QLatin1Char(':'));
    // Takes what follows the last colon, trims it and drops its first character: a text ending in
    // ": V1.20" gives "1.20". Without a colon the stored version stays as it was.
    if (colon >= 0)
        Utils::Base::deviceVersion = v.mid(colon + 1).simplified().mid(1);
    m_ui->m_pteDeviceInfo->appendPlainText(v);
    // Stopping the timer keeps the error line out of the info box. If it has already fired, the
    // version text simply stands below that line.
    m_responseTimer->stop();
    m_awaitingVersion = false;
}

// Only asks for the device to be opened; the status label and the queries wait for the report that
// reaches updateDeviceConnState.
void ConnectDialog::tryOpen(QString dev)
{
    if (m_project)
        emit m_project->sigOpenDevice(dev);
}

void ConnectDialog::on_m_pbConnect_clicked()
{
    tryOpen(m_ui->m_cbDeviceList->currentText());
}

void ConnectDialog::on_m_cbDeviceList_textActivated(QString text)
{
    // Picking an entry does not open it. The selection reaches the project through the
    // currentTextChanged slot, and opening takes the Connect button.
    Q_UNUSED(text)
}

void ConnectDialog::on_pbDisconnect_clicked()
{
    if (m_project)
        emit m_project->sigCloseDevice();
    // The info box is emptied right away, while the status label changes only with the
    // disconnection report.
    m_ui->m_pteDeviceInfo->clear();
}

void ConnectDialog::on_m_pbCancel_clicked()
{
    reject();
}

void ConnectDialog::m_responseTimerTimeout()
{
    m_ui->m_pteDeviceInfo->appendPlainText(tr("Error to get Device Version!"));
}

void ConnectDialog::on_m_cbDeviceList_currentTextChanged(QString text)
{
    // Clearing the list in updateDeviceList makes the current text empty; skipping that keeps the
    // project from being given an empty device name.
    if (!text.isEmpty() && m_project)
        m_project->updateCurrentDevice(text);
}

void ConnectDialog::showServerReach(bool reached, const QString &text)
{
    // An empty style sheet takes the red of an earlier failure away again.
    m_ui->m_lbEngineStatus->setStyleSheet(reached ? QString() : QStringLiteral("color:red;"));
    m_ui->m_lbEngineStatus->setText(text);
}

void ConnectDialog::on_m_pbRefresh_clicked()
{
    if (!m_project)
        return;
    // Replaced by the result, so a result that reads as before still shows
    // that the refresh tried again.
    m_ui->m_lbEngineStatus->setStyleSheet(QString());
    // Set before the signal goes out: a directly connected receiver could report its result during
    // the emit, and this text would then overwrite it.
    m_ui->m_lbEngineStatus->setText(tr("Looking for the bus engine..."));
    emit m_project->sigRefreshDevice(0);
}
