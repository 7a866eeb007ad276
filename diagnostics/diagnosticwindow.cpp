#include "diagnosticwindow.h"

#include "cdddata.h"
#include "cddmenumodel.h"
#include "diagnosticsettingdialog.h"
#include "doipclient.h"
#include "iso15765.h"
#include "readdidtablemodel.h"
#include "servicetreeitem.h"
#include "udsclient.h"
#include "udstesterpresentcyclic.h"
#include "writedidtablemodel.h"
#include "ui_diagnosticwindow.h"

#include <device/devicefeatureflags.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QGuiApplication>
#include <QScreen>
#include <QStandardItemModel>
#include <QToolBar>

// The tool bar's icons live in the static core library: registered by
// hand, and outside any namespace, as Q_INIT_RESOURCE requires.
static void initDiagnosticIcons()
{
    Q_INIT_RESOURCE(diagnosticicons);
}

const std::array<int, 32> DiagnosticWindow::servicePageIds = {
    0,    1,
    0x10, 0x11, 0x27, 0x28, 0x3E, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x22, 0x23, 0x24, 0x2A, 0x2C, 0x2E, 0x3D,
    0x14, 0x19, 0x2F, 0x31, 0x34, 0x35, 0x36, 0x37,
    0xFE, 0xFF, 0xFB, 0xFC, 0xFD};

DiagnosticWindow::DiagnosticWindow(const QString &name, ProjectStoreNode *node, IProject *project,
                                   QWidget *parent, int transportType)
    : QMainWindow(parent)
    , m_project(project)
    , m_storeNode(node)
    , m_name(name)
    , m_transportType(transportType)
{
    m_readDidModel = new ReadDidTableModel(this);
    m_writeDidModel = new WriteDidTableModel(this);
    setupForm();
    createSettingDialog();
    createToolBar();
    if (transportType == 0)
        connectProjectSignals();
    createServiceModel();
    createTraceView();
    for (int page = 0; page < int(servicePageIds.size()); ++page)
        m_pageIndexes.insert(servicePageIds[size_t(page)], page);
    initComboBoxItems();
    connectPageEditors();
    initDataIdentifierTables();
    initValidators();
    connectReadDtcInformationEditors();
    m_ui->udsServiceManageTreeView->setColumnWidth(0, 249);
    m_ui->udsServiceSubWidget->setCurrentIndex(1);
    m_cddData = CddData::instance();
    connect(m_cddData, &CddData::sigCddIsLoaded, this, &DiagnosticWindow::cddFileIsLoaded);
    m_ui->udsMenuWidget->setCurrentIndex(0);
    connectTreeAndTrace();
    connect(this, &DiagnosticWindow::sigRefillPage, this, &DiagnosticWindow::fillServiceData);
    loadUdsConfiguration();
    if (m_serviceModel->groupItems().isEmpty())
        createServiceGroup(QStringLiteral("Customize Group"), 0);
}

DiagnosticWindow::~DiagnosticWindow()
{
    if (m_project)
        m_project->deviceEntries().remove(this);
    // The tree's jobs and the client send through the dialog's transports:
    // the run stops and they go first, the dialog with its transports last.
    if (m_serviceModel)
        m_serviceModel->stopSending();
    delete m_serviceModel;
    m_serviceModel = nullptr;
    delete m_udsClient;
    m_udsClient = nullptr;
    QAbstractItemModel *catalogue = m_ui->udsCddMenuServiceView->model();
    m_ui->udsCddMenuServiceView->setModel(nullptr);
    delete catalogue;
    delete m_settingDialog;
    m_settingDialog = nullptr;
    delete m_ui;
}

void DiagnosticWindow::setupForm()
{
    m_ui = new Ui::DiagnosticWindow;
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : 1040;
    const QSize size = sizeForAvailableHeight(available);
    resize(size);
    m_ui->splitter->setSizes({int(0.382 * size.width()), int(0.618 * size.width())});
    // The key size is not asked for; the 0x2F rows show once their check
    // boxes or the control parameter call for them.
    m_ui->lbSeedAndKeySize0x27->hide();
    m_ui->spSizeOfKeyAndSeed0x27->hide();
    m_ui->labelControlEnableMask0x2F->setVisible(false);
    m_ui->pteControlEnableMask0x2F->setVisible(false);
    m_ui->labelControlState0x2F->setVisible(false);
    m_ui->pteControlState0x2F->setVisible(false);
}

QSize DiagnosticWindow::sizeForAvailableHeight(int availableHeight)
{
    const int height = (3 * availableHeight) / 4;
    return QSize(height * 850 / 600, height);
}

void DiagnosticWindow::createSettingDialog()
{
    if (m_settingDialog)
        return;
    // The tree's model does not exist yet; the dialog uses none.
    m_settingDialog = new DiagnosticSettingDialog(m_project, nullptr);
    m_isoTpConfig = m_settingDialog->iso15765Config();
    m_doipClient = m_settingDialog->doipClient();
    m_transportLayer = m_settingDialog->currentTransportLayer();
    m_testerPresentCyclic = m_settingDialog->testerPresentCyclic();
    connect(this, &DiagnosticWindow::sigCloseDoiPConnection, m_doipClient,
            &DoIPClient::closeConnection);
    connect(m_settingDialog, &DiagnosticSettingDialog::sigTransportLayerChanged, this,
            &DiagnosticWindow::handleTransportLayerChanged);
    connect(m_settingDialog, &DiagnosticSettingDialog::reqIdAndRespIdChanged, this,
            &DiagnosticWindow::updateServiceInfo);
    connect(m_settingDialog, &DiagnosticSettingDialog::unloadCdd, this, &DiagnosticWindow::unloadCdd);
}

void DiagnosticWindow::createToolBar()
{
    initDiagnosticIcons();
    QToolBar *toolBar = addToolBar(tr("Diagnostic Window"));
    toolBar->setObjectName(QStringLiteral("diagnosticToolBar"));
    toolBar->setMovable(false);
    // The texts begin with a blank: they stand beside their icons.
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_actSettings = toolBar->addAction(QIcon(QStringLiteral(":/images/setting.png")),
                                       tr(" Diagnostic Settings"));
    connect(m_actSettings, &QAction::triggered, this, &DiagnosticWindow::showUdsSettingDialog);
    m_actLoadCdd = toolBar->addAction(QIcon(QStringLiteral(":/images/load.png")), tr(" Load Cdd"));
    connect(m_actLoadCdd, &QAction::triggered, m_settingDialog, &DiagnosticSettingDialog::loadCddFile);
}

void DiagnosticWindow::connectProjectSignals()
{
    if (m_project && qobject_cast<ISO15765 *>(m_transportLayer)) {
        connect(m_project, &IProject::devConfigIsotpUpdated, this,
                &DiagnosticWindow::reapplyIsoTpParameters);
        connect(m_project, &IProject::devConnectStateChanged, this,
                &DiagnosticWindow::handleDeviceConnectionChanged);
        // A reset device is back with its saved settings: once it has told
        // its protocols, ISO-TP is registered and parameterised again, and a
        // launch held meanwhile goes out.
        connect(m_project, &Project::sigDeviceReset, this, &DiagnosticWindow::handleDeviceReset);
        connect(m_project, &Project::sigDeviceProtocolsRead, this, &DiagnosticWindow::handleDeviceSetUpAgain);
    }
    if (m_project)
        m_project->deviceEntries().add(this, [this](DevicePlacing &placing) { placeIsoTpSetUp(placing); });
    m_deviceConnected = m_project && m_project->deviceConnected();
}

void DiagnosticWindow::reapplyIsoTpParameters()
{
    if (auto *isoTp = qobject_cast<ISO15765 *>(m_transportLayer))
        isoTp->setParameters(*m_isoTpConfig, true);
}

void DiagnosticWindow::placeIsoTpSetUp(DevicePlacing &placing)
{
    auto *isoTp = qobject_cast<ISO15765 *>(m_transportLayer);
    if (!isoTp || !m_isoTpConfig)
        return;
    const QString name = tr("the diagnostic window's ISO-TP set-up");
    // Registering ISO-TP extends the set the device told. A device just
    // opened tells it later, and the first launch sets ISO-TP up then; a
    // reset device that never told it is refused here.
    if (DeviceFeatureFlags::instance().supportedProtocols().isEmpty()) {
        if (m_deviceSettingUp)
            placing.refuse(name + tr(" (the device has not told its protocols)"));
        return;
    }
    placing.place(name, [this, isoTp] { isoTp->setParameters(*m_isoTpConfig, true); });
}

void DiagnosticWindow::handleDeviceConnectionChanged(bool connected)
{
    if (!connected) {
        if (auto *isoTp = qobject_cast<ISO15765 *>(m_transportLayer))
            isoTp->setParameters(ISO15765Config(), true);
        // A device opened again is asked for its protocols from the start.
        m_deviceSettingUp = false;
        refuseHeldLaunch(tr("Not sent: the connection with the device was lost while it was being set up "
                            "again after its reset"));
    }
    m_deviceConnected = connected;
}

void DiagnosticWindow::createServiceModel()
{
    QTreeView *tree = m_ui->udsServiceManageTreeView;
    tree->setHeaderHidden(true);
    tree->expandAll();
    m_udsClient = new UDSClient(m_transportLayer, this);
    m_serviceModel = new ServiceModel(m_udsClient, m_curGroupItem, this);
    tree->setModel(m_serviceModel);
    tree->setAnimated(true);
    tree->setHeaderHidden(false);
    tree->expandAll();
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setColumnWidth(0, 300);
    tree->setColumnWidth(1, 50);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void DiagnosticWindow::showUdsSettingDialog()
{
    m_settingDialog->exec();
}

void DiagnosticWindow::unloadCdd()
{
    m_ui->rbMenuCdd->setEnabled(false);
    m_ui->rbMenuStandard->setChecked(true);
}

void DiagnosticWindow::cddFileIsLoaded(bool state)
{
    m_ui->rbMenuCdd->setEnabled(state);
    QTreeView *view = m_ui->udsCddMenuServiceView;
    QAbstractItemModel *previous = view->model();
    view->setModel(nullptr);
    delete previous;
    auto *catalogue = new CddMenuModel(m_cddData);
    handOverCddServiceNames(catalogue->serviceNames());
    view->setHeaderHidden(true);
    view->setModel(catalogue);
    view->expandAll();
}

void DiagnosticWindow::handOverCddServiceNames(const QHash<QString, int> &names)
{
    m_serviceModel->setServiceNames(names);
}

void DiagnosticWindow::handleTransportLayerChanged()
{
    // The choice is taken at once: a save before the next service is added
    // must write the section of the transport now in use.
    m_transportType = m_settingDialog->transportLayerType();
    m_transportLayer = m_settingDialog->currentTransportLayer();
    m_udsClient->setTransportLayer(m_transportLayer);
    // Every service takes the ids of the transport now in use.
    updateServiceInfo();
}
