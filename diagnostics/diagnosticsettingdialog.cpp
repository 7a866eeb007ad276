#include "diagnosticsettingdialog.h"

#include "cdddata.h"
#include "diagnosticsettingwidgets.h"
#include "doipclient.h"
#include "iso15765.h"
#include "udstesterpresentcyclic.h"

#include <project/iproject.h>

#include <QComboBox>
#include <QLineEdit>

DiagnosticSettingDialog::DiagnosticSettingDialog(IProject *project, ServiceModel *serviceModel,
                                                 QWidget *parent)
    : QDialog(parent)
    , m_ui(new DiagnosticSettingWidgets)
    , m_testerPresentCyclic(testerPresentCyclicInstance.data())
    , m_isoTpConfig(new ISO15765Config)
    , m_project(project)
    , m_serviceModel(serviceModel)
    , m_cddData(CddData::instance())
{
    m_ui->setupUi(this);
    QMetaObject::connectSlotsByName(this);
    // The transports are the dialog's: the window uses them for as long as
    // it keeps the dialog, and deletes the dialog last.
    m_iso15765 = new ISO15765(project, m_channel, this);
    m_doipClient = new DoIPClient(project, m_channel, this);
    connect(this, &DiagnosticSettingDialog::sigSendRequestVehicleId, m_doipClient,
            &DoIPClient::sendVehicleIdentificationRequest);
    m_currentTransportLayer = m_iso15765;
    updateIsoTpWidgets();
    updateTesterPresentWidgets();
}

DiagnosticSettingDialog::~DiagnosticSettingDialog()
{
    delete m_ui;
    delete m_isoTpConfig;
}

QString DiagnosticSettingDialog::cddFilePath() const
{
    return m_ui->leCddPath->text();
}

QString DiagnosticSettingDialog::cfgFilePath() const
{
    return m_ui->leCfgPath->text();
}

int DiagnosticSettingDialog::interfaceIndex() const
{
    return m_ui->cmbInterface->currentIndex();
}

void DiagnosticSettingDialog::on_cmbTransportLayer_currentIndexChanged(int index)
{
    m_transportLayerType = index;
    if (index == 0)
        m_currentTransportLayer = m_iso15765;
    else if (index == 1)
        m_currentTransportLayer = m_doipClient;
    emit sigTransportLayerChanged(index);
}

void DiagnosticSettingDialog::on_cmbInterface_currentIndexChanged(int index)
{
    if (index != 0 && index != 1)
        return;
    m_channel = index;
    m_currentTransportLayer->setChannel(index);
}
