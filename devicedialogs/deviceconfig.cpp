/*
 * Runs the life cycle of the settings dialog: construction, reload, query cycle, page navigation
 * and the buttons. A reload resets the pages and both SysConf copies, sends a batch of queries
 * through sendRaw and returns at once; replies arrive later through handleCmdResponse and land in
 * m_sysConfRead. Two timers follow the batch for a device of known family: a short one for the
 * fill step and a longer one that ends the wait for replies. Applying walks the pages in a fixed
 * order, writes the protocol list last and then reloads, so the dialog goes back to what the
 * device reports.
 */
#include "deviceconfig.h"

#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include "ui_deviceconfig.h"
#include <device/xcmdframe.h>

#include <project/iproject.h>
#include <project/projectstore.h>

#include <QButtonGroup>
#include <QTreeWidgetItem>

#include <algorithm>
#include <QFont>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTableWidget>

// Time between handing over the queries and the fill step. It has to stay below replyWindowMs, or
// the wait would be declared over before the pages were first filled.
int DeviceConfig::fillDelayMs = 100;
int DeviceConfig::replyWindowMs = 2000;
int DeviceConfig::applyTimerMs = 2000;

// Modal: exec() returns once the user has closed the box, so an apply step that warns pauses there
// while the event loop keeps running.
static void showWarningBox(QWidget *parent, const QString &title, const QString &text, const QString &detail)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(detail);
    box.exec();
}
DeviceConfig::WarningFunction DeviceConfig::showWarning = &showWarningBox;

// The position of a name is its index in the page stack, and the constructor cuts the hardware
// interfaces out by position. Inserting or moving a name therefore means adjusting the stack and
// the mid() call too.
const QStringList &DeviceConfig::pageNames()
{
    static const QStringList names{
        QStringLiteral("Basic Info"), QStringLiteral("IP Settings"), QStringLiteral("Filter"),
        QStringLiteral("Cyclic Message"), QStringLiteral("Interface"), QStringLiteral("CAN 1"),
        QStringLiteral("CAN 2"), QStringLiteral("LIN 1"), QStringLiteral("LIN 2"),
        QStringLiteral("FlexRay 1"), QStringLiteral("ISO15765-2"), QStringLiteral("Over CAN1"),
        QStringLiteral("Over CAN2"), QStringLiteral("Management")};
    return names;
}

DeviceConfig::DeviceConfig(IProject *project, QWidget *parent)
    : QDialog(parent), project(project), ui(new Ui::DeviceConfig)
{
    if (project && project->projectStore())
        m_interfacesNode = project->projectStore()->root()->child(QStringLiteral("Interfaces"));

    m_sysConfRead = SysConf::defaults();
    m_sysConfWrite = SysConf::defaults();
    ui->setupUi(this);

    // The ids carry meaning: the CAN page code takes checkedId() 0 as a predefined row and
    // anything else as customised segments.
    auto makeGroup = [this](QAbstractButton *predefined, QAbstractButton *customised) {
        auto *group = new QButtonGroup(this);
        group->addButton(predefined, 0);
        group->addButton(customised, 1);
        return group;
    };
    gpCan1StdRateMode = makeGroup(ui->rbCan1StdRatePdv, ui->rbCan1StdRateCtv);
    gpCan2StdRateMode = makeGroup(ui->rbCan2StdRatePdv, ui->rbCan2StdRateCtv);
    gpCan1FDRateMode = makeGroup(ui->rbCan1FDRatePdv, ui->rbCan1FDRateCtv);
    gpCan2FDRateMode = makeGroup(ui->rbCan2FDRatePdv, ui->rbCan2FDRateCtv);
    // An exclusive group emits idToggled for the button going off as well as the one going on, so
    // a switch calls the slot twice. The slots ignore the arguments and read checkedId() instead.
    connect(gpCan1StdRateMode, &QButtonGroup::idToggled, this, &DeviceConfig::onManual_gpCan1StdRateMode_toggled);
    connect(gpCan2StdRateMode, &QButtonGroup::idToggled, this, &DeviceConfig::onManual_gpCan2StdRateMode_toggled);
    connect(gpCan1FDRateMode, &QButtonGroup::idToggled, this, &DeviceConfig::onManual_gpCan1FDRateMode_toggled);
    connect(gpCan2FDRateMode, &QButtonGroup::idToggled, this, &DeviceConfig::onManual_gpCan2FDRateMode_toggled);

    // A validator restrains typing only: an empty field is still possible, and setText() is not
    // checked.
    for (QLineEdit *octet : {ui->le_ipSeg0, ui->le_ipSeg1, ui->le_ipSeg2, ui->le_ipSeg3, ui->le_subMaskSeg0,
                             ui->le_subMaskSeg1, ui->le_subMaskSeg2, ui->le_subMaskSeg3, ui->le_defGateSeg0,
                             ui->le_defGateSeg1, ui->le_defGateSeg2, ui->le_defGateSeg3})
        octet->setValidator(new QIntValidator(0, 255, this));
    ui->le_port->setValidator(new QIntValidator(0, 65535, this));

    setupCyclicTable();
    setupFilterTable();
    setupLinSstTable(0);
    setupLinSstTable(1);
    setupFlexRayTable();
    setupCanPages();

    setWindowTitle(tr("Device Settings"));
    // Takes indexes 5 to 12, "CAN 1" through "Over CAN2". This must be set before the interface
    // items are built, because isHwInterface() looks names up in this list.
    hwInterfacesList = pageNames().mid(5, 8);

    QTableWidget *table = ui->tblInfWidget;
    table->resizeColumnsToContents();
    QFont headerFont = table->horizontalHeader()->font();
    headerFont.setWeight(75);
    table->horizontalHeader()->setFont(headerFont);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    table->horizontalHeader()->resizeSection(0, 200);
    for (int i = 0; i < table->rowCount() && i < hwInterfacesList.size(); ++i) {
        if (isHwInterface(hwInterfacesList.at(i)))
            table->item(i, 0)->setText(hwInterfacesList.at(i));
    }

    buildInterfaceItems();

    for (int i = 0; i < pageNames().size(); ++i)
        m_pageIndex.insert(pageNames().at(i), i);

    if (project)
        connect(project, &Project::halCmdFrameResponse, this, &DeviceConfig::handleCmdResponse);
    connect(&m_applyTimer, &QTimer::timeout, this, &DeviceConfig::applayFinish);
    // Single shot, because a query cycle has one reply window; queryInterfaceInfos starts it again
    // for the next cycle.
    m_replyWindowTimer = new QTimer(this);
    m_replyWindowTimer->setSingleShot(true);
    connect(m_replyWindowTimer, &QTimer::timeout, this, &DeviceConfig::endReplyWait);

    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("lblStatus"));
    m_statusLine->setWordWrap(true);
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->gridlayout_28->addWidget(m_statusLine, 2, 0, 1, 4);

    // Three quarters of the usable screen height, at a ratio of 850 to 600. With 1080 usable
    // pixels h is 810 and the width 810 * 850 / 600 = 1147. Multiplying first matters, since 850 /
    // 600 alone is 1 in integers.
    if (QScreen *screen = this->screen()) {
        const int h = 3 * screen->availableGeometry().height() / 4;
        resize(h * 850 / 600, h);
    }
}

DeviceConfig::~DeviceConfig()
{
    delete ui;
}

// Commands sent while m_applying is set are added to the tally for the Apply report. Without a
// project nothing goes out.
void DeviceConfig::sendRaw(const QByteArray &raw)
{
    if (m_applying)
        ++m_applyCommands;
    if (project)
        project->sendRawData(raw);
}

bool DeviceConfig::isHwInterface(const QString &name) const
{
    if (lcDevice().isDebugEnabled())
        qCDebug(lcDevice).noquote() << "hwInterfacesList" << hwInterfacesList;
    return hwInterfacesList.contains(name);
}

// Adds a child only for the flag "1". The parent is the fifth top-level entry of the tree, found
// by position, so reordering the tree would hang the interfaces elsewhere. A name outside
// hwInterfacesList is still listed, but greyed and not selectable.
void DeviceConfig::addInterfaceItem(const QString &name, const QString &flag)
{
    if (flag != QLatin1String("1"))
        return;
    QTreeWidgetItem *interfaces = ui->treeWidget->topLevelItem(4);
    auto *item = new QTreeWidgetItem(interfaces, QStringList{name});
    if (!isHwInterface(name))
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));
}

void DeviceConfig::appendTableRow(QTableWidget *table, int columns)
{
    const int row = table->rowCount();
    table->insertRow(row);
    // Gives each new cell an item, since QTableWidget::item() returns null for a cell that never
    // got one.
    for (int column = 0; column < columns; ++column) {
        auto *item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setItem(row, column, item);
    }
    table->setCurrentItem(table->item(0, 0));
}

void DeviceConfig::refreshForDevice()
{
    m_applyNote.clear();
    const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    // Must precede the reload: it clears and refills the rate lists, and filling a CAN page
    // selects rows in them by index.
    adaptCanPages();
    ui->gpEthIPSettings->setEnabled(flags.ethernetSupported());
    reloadFromDevice();
    show();
}

void DeviceConfig::reloadFromDevice()
{
    const bool connected = project && project->deviceConnected();
    for (int i = 0; i < ui->stackedWidget->count(); ++i)
        ui->stackedWidget->widget(i)->setEnabled(connected);

    ui->cbCAN1Enable->setChecked(false);
    ui->widgetCAN1->setEnabled(false);
    ui->cbCAN2Enable->setChecked(false);
    ui->widgetCAN2->setEnabled(false);
    ui->cbLIN1Enable->setChecked(false);
    ui->widgetLIN1->setEnabled(false);
    ui->widgetLIN2->setEnabled(false);
    ui->ckFR1Enable->setChecked(true);
    ui->ckFR1Enable->setEnabled(false);

    for (QTableWidget *table : {ui->tblPeriodicMsg, ui->tblFilter, ui->tblLIN1SST, ui->tblLIN2SST, ui->tblFR1Protocol}) {
        table->clearContents();
        table->setRowCount(0);
    }

    // Forget the previous cycle's replies before new queries leave; otherwise replyRead() would
    // report old answers as current.
    m_fillStepDone = false;
    m_repliesRead.clear();
    // Until the fill step finds their replies in, the pages built from
    // replies show as not read; a device whose family is not known gets no
    // channel queries and no fill step, so they stay so.
    for (int page = 0; page < ReadPageCount; ++page)
        showPageReadState(page, false);

    m_sysConfRead = SysConf::defaults();
    // The protocol list to be written starts empty, and applying the pages adds the bytes of the
    // channels that are to run.
    std::fill(std::begin(m_sysConfWrite.protocols), std::end(m_sysConfWrite.protocols), quint8(0));
    for (CanChannelConf &can : m_sysConfWrite.canConf)
        can = CanChannelConf();
    for (LinChannelConf &lin : m_sysConfWrite.linConf)
        lin = LinChannelConf();
    // The dhcp value is carried across the reset of the IP settings; the other fields return to
    // their defaults.
    const qint32 dhcp = m_sysConfWrite.ipConf.dhcp;
    m_sysConfWrite.ipConf = IpConf();
    m_sysConfWrite.ipConf.dhcp = dhcp;
    for (PeriodicMsgConf &pm : m_sysConfWrite.pmConf)
        pm = PeriodicMsgConf();

    // The tables are rebuilt from the values just reset, before the queries go out, so that
    // replies find their rows in place.
    rebuildTables();
    queryInterfaceInfos();
    updateStatusLine();
}

void DeviceConfig::rebuildTables()
{
    rebuildCyclicTable();
    rebuildFilterTable();
    fillFlexRayPage();
    refillInterfacePages();
}

// Starts a new cycle. The general device queries are sent in any case; channel queries, the fill
// step and the reply window follow only for a family the flags recognise.
void DeviceConfig::queryInterfaceInfos()
{
    // Stopped here and not just restarted below, because the early return skips the start: a timer
    // left from the previous cycle would then end this one's wait.
    m_replyWindowTimer->stop();
    m_replyWindowClosed = false;
    m_familyKnownSince = false;
    // Remembers which family this cycle's queries were chosen for, so that a family learned later
    // can be told apart from it.
    m_cycleFamily = DeviceFeatureFlags::instance().familyCode();

    sendRaw(XCmdFrame::buildDeviceCmdGetProtocols());
    sendRaw(XCmdFrame::buildDeviceCmdGetVersion());
    sendRaw(XCmdFrame::buildDeviceCmdGetInfo());
    sendRaw(XCmdFrame::buildDeviceCmdGetPeriodicMsgDelays());
    sendRaw(XCmdFrame::buildDeviceCmdGetPeriodicMsgs());
    for (quint8 n = 0; n < 8; ++n)
        sendRaw(XCmdFrame::buildDeviceCmdGetFilter(n));

    const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    if (!flags.isFamilyCodeFrom32To49())
        return;
    for (int channel = 0; channel < 2; ++channel) {
        sendRaw(XCmdFrame::buildCanCmdGetBaudRate(channel));
        sendRaw(XCmdFrame::buildCanCmdGetTransceiver(channel));
        sendRaw(XCmdFrame::buildCanCmdGetFdOptions(channel));
        sendRaw(XCmdFrame::buildCanCmdGetFdEnable(channel));
        sendRaw(XCmdFrame::buildCanCmdGetBitTiming(channel));
        sendRaw(XCmdFrame::buildCanCmdGetDataBitTiming(channel));
        sendRaw(XCmdFrame::buildCanCmdGetCanType(channel));
    }
    for (int channel = 0; channel < 2; ++channel) {
        sendRaw(XCmdFrame::buildLinCmdGetVersion(channel));
        sendRaw(XCmdFrame::buildLinCmdGetBaudRate(channel));
        sendRaw(XCmdFrame::buildLinCmdGetChecksumMode(channel));
    }
    sendRaw(XCmdFrame::buildFlexRayCmdGetParamAll(0));
    sendRaw(XCmdFrame::buildFlexRayCmdGetParamAll(1));
    if (flags.ethernetSupported()) {
        sendRaw(XCmdFrame::buildDeviceCmdGetEthernetAddress());
        sendRaw(XCmdFrame::buildDeviceCmdGetEthernetPort());
    }
    qCDebug(lcDevice) << "query the interface infos";
    // Runs from the event loop after this function has returned, so replies that arrive within the
    // delay can already be used by the first fill.
    QTimer::singleShot(fillDelayMs, this, &DeviceConfig::fillInterfaceInfos);
    queryLinSlaveTable(0);
    queryLinSlaveTable(1);
    m_replyWindowTimer->start(replyWindowMs);
}

void DeviceConfig::on_treeWidget_clicked(QModelIndex index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // Child entries without a hardware page leave the current page showing. A known name opens its
    // own page, "CAN 1" index 5 for instance, and an unknown top-level text falls back to page 0.
    if (index.parent().isValid() && !isHwInterface(text))
        return;
    ui->stackedWidget->setCurrentIndex(m_pageIndex.value(text, 0));
}

void DeviceConfig::applySettings()
{
    beginApplyReport();
    applyFilters();
    applyCyclicMessages();
    applyCanSettings(0);
    applyCanSettings(1);
    applyLinPage(0, ui->cbLIN1Enable, ui->linVersion1, ui->linSpeed1, ui->ckAutoCksum);
    applyLinPage(1, ui->cbLIN2Enable, ui->leLIN2Version, ui->leLIN2Speed, ui->ckLIN2AutoCksum);
    addFlexRayProtocol();
    applyFlexRaySettings();
    applyIsotpPage(0);
    applyIsotpPage(1);
    applyIpSettings();
    // Has to follow the page steps, which add their bytes to m_sysConfWrite.protocols:
    // applyCanSettings, for one, adds the channel's byte and, with CAN FD ticked, a second one.
    writeProtocols();
    endApplyReport();
}

void DeviceConfig::on_btnApply_clicked()
{
    applySettings();
    // Reads the device back and empties m_sysConfWrite for the next Apply. Unlike Refresh, this
    // path keeps m_applyNote, so the outcome stays available after the reload.
    reloadFromDevice();
}

void DeviceConfig::on_btnRefresh_clicked()
{
    m_applyNote.clear();
    // A device that told its family only after the dialog adapted itself is
    // adapted to anew, so its channel settings are read this time.
    if (m_familyKnownSince)
        refreshForDevice();
    else
        reloadFromDevice();
}

void DeviceConfig::on_btnCancel_clicked()
{
    reject();
}

// The timer repeats, so it is stopped and the flag cleared before saving; a further timeout then
// finds nothing to do and the save runs once per request.
void DeviceConfig::applayFinish()
{
    if (m_saveAfterApply != 1)
        return;
    m_applyTimer.stop();
    m_saveAfterApply = 0;
    saveToDevice();
}
