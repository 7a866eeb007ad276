#include "diagnosticsettingdialog.h"

#include "cdddata.h"
#include "doipclient.h"
#include "iso15765.h"
#include "udstesterpresentcyclic.h"
#include "ui_diagnosticsettingdialog.h"

#include <settings/appconfig.h>
#include <device/hextext.h>
#include <project/iproject.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

DiagnosticSettingDialog::DiagnosticSettingDialog(IProject *project, ServiceModel *serviceModel,
                                                 QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::DiagnosticSettingDialog)
    , m_testerPresentCyclic(nullptr)
    , m_isoTpConfig(new ISO15765Config)
    , m_project(project)
    , m_serviceModel(serviceModel)
    , m_cddData(nullptr)
{
    m_ui->setupUi(this);
    // The configuration lives in the project; there is no file of its own.
    m_ui->label->hide();
    m_ui->leCfgPath->hide();
    m_ui->pbSaveUdsCfgBtn->hide();
    m_ui->pbLoadUdsCfg->hide();
    m_testerPresentCyclic = testerPresentCyclicInstance.data();
    createTransportLayers();
    m_ui->gp15765AdvSettings->hide();
    const int listWidth = width() / 4;
    m_ui->splitter->setSizes({listWidth, width() * 3 / 4});
    m_ui->splitter->setStretchFactor(0, 0);
    m_ui->splitter->setStretchFactor(1, 1);
    m_cddData = CddData::instance();
    connect(m_ui->pbLoadCdd, &QPushButton::clicked, this, &DiagnosticSettingDialog::loadCddFile);
    updateIsoTpWidgets();
    updateTesterPresentWidgets();
}

DiagnosticSettingDialog::~DiagnosticSettingDialog()
{
    // The window has let go of its client and jobs before it deletes the
    // dialog, so nothing reaches these any more.
    delete m_doipClient;
    delete m_iso15765;
    delete m_isoTpConfig;
    delete m_ui;
}

void DiagnosticSettingDialog::createTransportLayers()
{
    m_iso15765 = new ISO15765(m_project, m_channel);
    m_doipClient = new DoIPClient(m_project, m_channel);
    connect(m_doipClient, &DoIPClient::sigGotUdpAnnounceMents, this,
            &DiagnosticSettingDialog::updateDoIPSettings);
    connect(m_doipClient, &DoIPClient::sigEntityIsReady, this,
            &DiagnosticSettingDialog::doipEntityRoutineActivationChanged);
    connect(this, &DiagnosticSettingDialog::sigSendRequestVehicleId, m_doipClient,
            &DoIPClient::sendVehicleIdentificationRequest);
    fillNetworkInterfaces();
    m_currentTransportLayer = m_iso15765;
}

void DiagnosticSettingDialog::fillNetworkInterfaces()
{
    {
        const QSignalBlocker blocker(m_ui->cmbNetWorkInterfaces);
        m_ui->cmbNetWorkInterfaces->clear();
        for (const QHostAddress &address : m_doipClient->hostAddresses())
            m_ui->cmbNetWorkInterfaces->addItem(address.toString());
    }
    // The combo shows its first entry after a refill: the client must use
    // that one, or with a single address the user could never choose it.
    const int shown = m_ui->cmbNetWorkInterfaces->currentIndex();
    if (shown >= 0 && shown < m_doipClient->hostAddresses().size())
        m_doipClient->setNetworkInterface(shown);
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

void DiagnosticSettingDialog::on_listWidget_currentRowChanged(int currentRow)
{
    m_ui->stackedWidget->setCurrentIndex(currentRow);
}

void DiagnosticSettingDialog::on_pbISOTPAdvancedSetting_clicked(bool checked)
{
    m_ui->gp15765AdvSettings->setVisible(checked);
}

void DiagnosticSettingDialog::on_pbRefreshBtn_clicked()
{
    m_doipClient->refreshHostAddresses();
    fillNetworkInterfaces();
}

void DiagnosticSettingDialog::on_pbInterfacesRefreshBtn_clicked()
{
    // Gives the channel shown to the transports once more.
    on_cmbInterface_currentIndexChanged(m_ui->cmbInterface->currentIndex());
}

void DiagnosticSettingDialog::updateDoIPSettings()
{
    const QByteArray vin = m_doipClient->vin();
    const int end = vin.indexOf('\0');
    m_ui->lbDoIPVIN->setText(QString::fromLatin1(end < 0 ? vin : vin.left(end)));
    m_ui->lbDoIPGID->setText(hexByteStringPacked(m_doipClient->gid()));
    m_ui->lbDoIPEID->setText(hexByteStringPacked(m_doipClient->eid()));
    m_ui->lbDoIPLogicAddress->setText(hexByteStringPacked(m_doipClient->logicalAddress()));
    m_ui->leTxReqId->setText(QStringLiteral("0x")
                             + QString::number(m_doipClient->targetAddress(), 16).toUpper());
}

void DiagnosticSettingDialog::doipEntityRoutineActivationChanged(bool isReady)
{
    if (m_transportLayerType != 1)
        return;
    if (isReady) {
        m_ui->lbDoIPRoutineActtiveStatus->setText(tr("Available"));
        m_ui->lbDoIPRoutineActtiveStatus->setStyleSheet(QStringLiteral("color: rgb(85, 255, 127);"));
    } else {
        m_ui->lbDoIPRoutineActtiveStatus->setText(tr("Not Available"));
        m_ui->lbDoIPRoutineActtiveStatus->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    }
}

void DiagnosticSettingDialog::on_cmbNetWorkInterfaces_currentIndexChanged(int index)
{
    if (index < 0 || index >= m_doipClient->hostAddresses().size())
        return;
    m_doipClient->setNetworkInterface(index);
}

void DiagnosticSettingDialog::on_buttonBox_accepted()
{
    close();
}

void DiagnosticSettingDialog::on_buttonBox_rejected()
{
    close();
}

void DiagnosticSettingDialog::on_cmbTransportLayer_currentIndexChanged(int index)
{
    m_transportLayerType = index;
    if (index == 0) {
        m_currentTransportLayer = m_iso15765;
        m_ui->pbISOTPAdvancedSetting->show();
    } else if (index == 1) {
        m_currentTransportLayer = m_doipClient;
        m_ui->pbISOTPAdvancedSetting->hide();
    }
    showTransportIds();
    emit sigTransportLayerChanged(index);
    m_ui->stkWidgetTransportLayer->setCurrentIndex(index);
}

void DiagnosticSettingDialog::on_cmbInterface_currentIndexChanged(int index)
{
    if (index != 0 && index != 1)
        return;
    // Both transports: the combo shows one channel, whichever transport
    // is chosen after it.
    m_channel = index;
    m_iso15765->setChannel(index);
    m_doipClient->setChannel(index);
}

void DiagnosticSettingDialog::on_gbTestPresentCyclic_toggled(bool checked)
{
    m_testerPresentCyclic->setEnabled(checked);
}

void DiagnosticSettingDialog::on_leTPRInterval_editingFinished()
{
    // No number, or 0, keeps the interval in force: a 0 ms timer would put
    // a tester present on the bus at every turn of the event loop.
    bool ok = false;
    const uint interval = m_ui->leTPRInterval->text().trimmed().toUInt(&ok, 10);
    if (!ok || interval == 0 || interval > uint(std::numeric_limits<int>::max()))
        return;
    m_testerPresentCyclic->setInterval(int(interval));
}

void DiagnosticSettingDialog::on_ckSuppressPosRes0x3E_Cyclic_toggled(bool checked)
{
    m_testerPresentCyclic->setSuppressPosRes(checked);
}

void DiagnosticSettingDialog::on_cmbSubFunction0x3E_Cyclic_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    m_testerPresentCyclic->setSubFunction(quint8(index));
}

void DiagnosticSettingDialog::on_rbPhysicalRequest0x3E_Cyclic_toggled(bool checked)
{
    m_testerPresentCyclic->setPhysicalRequest(checked);
}

void DiagnosticSettingDialog::on_pbReqVehicleId_clicked()
{
    emit sigSendRequestVehicleId();
}

void DiagnosticSettingDialog::loadCddFile()
{
    // The one instance: a second one would write its stale copy of every
    // other folder back at exit.
    AppConfig *folders = AppConfig::instance();
    const QString path = QFileDialog::getOpenFileName(this, tr("Load CDD"), folders->cddFilePath,
                                                      QStringLiteral("*.cdd"));
    if (path.isEmpty())
        return;
    folders->cddFilePath = QFileInfo(path).path();
    loadCddFromPath(path);
}

void DiagnosticSettingDialog::loadCddFromPath(const QString &path)
{
    m_ui->leCddPath->setText(path);
    m_cddData->parseCddFile(path);
    if (!m_cddData->isLoaded()) {
        QMessageBox::warning(this, tr("Load CDD"), m_cddData->errorString());
        return;
    }
    applyCddTransportAttributes();
    applyCddTesterPresentInterval();
}

namespace {

// The attribute as the file wrote it; null when the file has none of that
// name (its position then holds no name).
const CddEcuAttribute *ecuAttribute(const CddData::EcuAttributes &attributes, const char *name)
{
    for (const CddEcuAttribute &attribute : attributes) {
        if (attribute.name == QLatin1String(name))
            return &attribute;
    }
    return nullptr;
}

QString ecuAttributeValue(const CddData::EcuAttributes &attributes, const char *name)
{
    const CddEcuAttribute *attribute = ecuAttribute(attributes, name);
    return attribute ? attribute->value : QString();
}

// A CDD writes ids and byte values in decimal.
QString decimalAsHex(const QString &decimal)
{
    bool ok = false;
    const quint32 value = decimal.trimmed().toUInt(&ok, 10);
    return QStringLiteral("0x") + QString::number(ok ? value : 0, 16).toUpper();
}

// Writes the file's id into the field; where the file gives none, or one
// that is no number, the field keeps the user's id and the text returned
// says so (empty when the id was taken).
QString takeCddId(const CddData::EcuAttributes &attributes, const char *name, QLineEdit *field,
                  const QString &fieldName)
{
    const CddEcuAttribute *attribute = ecuAttribute(attributes, name);
    bool ok = false;
    if (attribute)
        attribute->value.trimmed().toUInt(&ok, 10);
    if (ok) {
        field->setText(decimalAsHex(attribute->value));
        return QString();
    }
    // An id the file does not give is not 0: the user's id stays in force.
    const QString kept =
        DiagnosticSettingDialog::tr("the %1 %2 set before is kept.").arg(fieldName, field->text());
    if (!attribute)
        return DiagnosticSettingDialog::tr("The CDD file has no \"%1\": %2").arg(QLatin1String(name), kept);
    return DiagnosticSettingDialog::tr("The CDD file's \"%1\" is no number (\"%2\"): %3")
        .arg(QLatin1String(name), attribute->value, kept);
}

} // namespace

void DiagnosticSettingDialog::applyCddTransportAttributes()
{
    const CddData::EcuAttributes attributes = m_cddData->ecuAttributes();
    const QString request = takeCddId(attributes, "Request CAN-ID", m_ui->leTxReqId, tr("Request ID"));
    const QString response = takeCddId(attributes, "Response CAN-ID", m_ui->leRxId, tr("Response ID"));
    if (request.isEmpty())
        on_leTxReqId_editingFinished();
    if (response.isEmpty())
        on_leRxId_editingFinished();
    // STmin and Blocksize are decimal like the ids; an absent value leaves
    // the field as it is.
    const QString stMin = ecuAttributeValue(attributes, "STmin").trimmed();
    bool ok = false;
    stMin.toUInt(&ok, 10);
    if (ok) {
        m_ui->leTxFcStMin->setText(decimalAsHex(stMin));
        on_leTxFcStMin_editingFinished();
    }
    const QString blockSize = ecuAttributeValue(attributes, "Blocksize").trimmed();
    blockSize.toUInt(&ok, 10);
    if (ok) {
        m_ui->leTxFcBlockSize->setText(decimalAsHex(blockSize));
        on_leTxFcBlockSize_editingFinished();
    }
    QStringList kept;
    for (const QString &text : {request, response}) {
        if (!text.isEmpty())
            kept.append(text);
    }
    if (!kept.isEmpty())
        QMessageBox::information(this, tr("Load CDD"), kept.join(QLatin1Char('\n')));
}

void DiagnosticSettingDialog::applyCddTesterPresentInterval()
{
    // Shown and applied at once: the CDD's S3 time is what keeps the
    // session alive, not a suggestion.
    m_ui->leTPRInterval->setText(ecuAttributeValue(m_cddData->ecuAttributes(), "S3Client"));
    on_leTPRInterval_editingFinished();
}

void DiagnosticSettingDialog::on_pbUnLoadCdd_clicked()
{
    m_ui->leCddPath->clear();
    m_cddData->clearServiceLists();
    emit unloadCdd();
}
