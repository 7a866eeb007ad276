#include "diagnosticwindow.h"

#include "diagnosticsettingdialog.h"
#include "doipclient.h"
#include "iso15765.h"
#include "servicetreeitem.h"
#include "udsclient.h"
#include "udstesterpresentcyclic.h"

#include <project/iproject.h>
#include <project/projectstore.h>

DiagnosticWindow::DiagnosticWindow(const QString &name, ProjectStoreNode *node, IProject *project,
                                   int, QWidget *parent, int transportType)
    : QMainWindow(parent), m_storeNode(node), m_project(project), m_transportType(transportType)
{
    setObjectName(name);
    setWindowTitle(tr("Diagnostic"));
    createSettingDialog();
    m_udsClient = new UDSClient(m_transportLayer, this);
    m_serviceModel = new ServiceModel(m_udsClient, nullptr, this);
    connect(this, &DiagnosticWindow::intervalChanged, m_serviceModel, &ServiceModel::intervalChanged);
    connect(m_serviceModel, &ServiceModel::allServiceSent, this,
            &DiagnosticWindow::handleAllServicesSent);
    createTraceView();
    loadUdsConfiguration();
    if (m_serviceModel->groupItems().isEmpty())
        createServiceGroup(QStringLiteral("Customize Group"), 0);
}

DiagnosticWindow::~DiagnosticWindow()
{
    // The tree's jobs and the client use the dialog's transports: they go
    // first, the dialog with its transports last.
    delete m_serviceModel;
    delete m_udsClient;
    delete m_settingDialog;
}

void DiagnosticWindow::createSettingDialog()
{
    if (m_settingDialog)
        return;
    m_settingDialog = new DiagnosticSettingDialog(m_project, nullptr);
    m_isoTpConfig = m_settingDialog->iso15765Config();
    m_doipClient = m_settingDialog->doipClient();
    m_transportLayer = m_settingDialog->currentTransportLayer();
    m_testerPresentCyclic = m_settingDialog->testerPresentCyclic();
    connect(m_settingDialog, &DiagnosticSettingDialog::sigTransportLayerChanged, this,
            &DiagnosticWindow::handleTransportLayerChanged);
    connect(m_settingDialog, &DiagnosticSettingDialog::reqIdAndRespIdChanged, this,
            &DiagnosticWindow::updateServiceInfo);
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
