// The function-block pages: security access with its key library (0xFC),
// download with its firmware file (0xFD), delay (0xFE) and the customized
// service (0xFF).
//
// A key library is native code: it is loaded only when the user asks for it
// on the page (Enter in the path field, or "Load Script"), never when a
// block is shown or restored, nor when the path field loses the focus (a
// click into a project's path to read it runs nothing).

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "diagnosticpagetext.h"
#include "funcblockpagetext.h"
#include "udsdownloadfuncblock.h"
#include "udsrawservices.h"
#include "udssecurityaccessfuncblock.h"

#include <settings/appconfig.h>
#include <device/hextext.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QtDebug>

using namespace FuncBlockPageText;

// ---- security access (0xFC) ----

void DiagnosticWindow::showKeyLibraryLoadState(int code)
{
    const KeyLibraryLoadState state = keyLibraryLoadState(code);
    m_ui->labelParseState->setText(QCoreApplication::translate("DiagnosticWindow", state.text));
    m_ui->labelParseState->setStyleSheet(QCoreApplication::translate("DiagnosticWindow", state.styleSheet));
}

void DiagnosticWindow::fillSecurityAccessBlockPage(ServiceObject *service)
{
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(service);
    if (!block)
        return;
    const int accessTypeIndex = DiagnosticPageText::funcBlockAccessTypeIndex(block->accessType());
    const QByteArray record = block->securityAccessDataRecord();
    const int keySource = block->isManualKey() ? 0 : 1;
    const QByteArray key = block->securityKey();
    const QString libraryPath = block->keyLibraryPath();
    const bool libraryLoaded = block->isKeyLibraryLoaded();
    const bool suppress = block->suppressPosRes();

    fillServiceCommonData(service);
    // An access type without an entry (0x7F and up) shows no selection.
    m_ui->cmbAccessTypeReqSeed0xFC->setCurrentIndex(accessTypeIndex);
    m_ui->cmbAccessTypeSendKey0xFC->setCurrentIndex(accessTypeIndex);
    m_ui->leDataRecord0xFC->setText(hexByteString(record));
    m_ui->cmbLoadKeyBy0xFC->setCurrentIndex(keySource);
    m_ui->stkWidget0xFC->setCurrentIndex(keySource);
    m_ui->leKey0xFC->setText(hexByteString(key));
    m_ui->leScriptFileName0xFC->setText(libraryPath);
    // What the block holds, without loading anything.
    showKeyLibraryLoadState(heldKeyLibraryCode(libraryLoaded));
    m_ui->ckSuppressPosRes0xFC->setChecked(suppress);
}

void DiagnosticWindow::on_leDataRecord0xFC_editingFinished()
{
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(m_curService);
    if (!block)
        return;
    if (block->setSecurityAccessDataRecord(hexBytes(m_ui->leDataRecord0xFC->text())))
        return;
    // Refused: the field shows the record the block kept (before the box
    // takes the focus, which ends the editing once more).
    m_ui->leDataRecord0xFC->setText(hexByteString(block->securityAccessDataRecord()));
    QMessageBox::warning(this, tr("DataRecord"), block->errorString());
}

void DiagnosticWindow::on_leKey0xFC_editingFinished()
{
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(m_curService);
    if (!block)
        return;
    if (block->setSecurityKey(hexBytes(m_ui->leKey0xFC->text())))
        return;
    m_ui->leKey0xFC->setText(hexByteString(block->securityKey()));
    QMessageBox::warning(this, tr("Key"), block->errorString());
}

void DiagnosticWindow::on_cmbLoadKeyBy0xFC_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    m_ui->stkWidget0xFC->setCurrentIndex(index);
    if (auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(m_curService))
        block->setManualKey(index == 0);
}

void DiagnosticWindow::loadKeyLibraryOfCurrentBlock(const QString &path)
{
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(m_curService);
    if (!block)
        return;
    showKeyLibraryLoadState(block->loadKeyLibrary(path));
    // The project keeps the path as it keeps every file it names; a path
    // too long for the saved form is loaded now but cannot be saved.
    const QString stored = fileForStore(path);
    if (!UdsSecurityAccessFuncBlock::fitsSavedForm(stored)) {
        QMessageBox::warning(this, tr("Key Library"),
                             UdsSecurityAccessFuncBlock::unsavedPathText(stored) + QLatin1Char('\n')
                                 + tr("The project is saved without it: put the library on a shorter path, "
                                      "or beside the project."));
    }
}

void DiagnosticWindow::on_leScriptFileName0xFC_returnPressed()
{
    loadKeyLibraryOfCurrentBlock(m_ui->leScriptFileName0xFC->text());
}

void DiagnosticWindow::on_pbLoadAlgrthmScript0xFC_clicked()
{
    AppConfig *folders = AppConfig::instance();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), folders->secAccFuncBlockScriptPath,
                                                      tr("Load SecurityAccess Alogrithm (*)"));
    if (path.isEmpty())
        return;
    folders->secAccFuncBlockScriptPath = QFileInfo(path).absolutePath();
    m_ui->leScriptFileName0xFC->setText(path);
    loadKeyLibraryOfCurrentBlock(path);
}

// ---- download (0xFD) ----

void DiagnosticWindow::fillDownloadBlockPage(ServiceObject *service)
{
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(service);
    if (!block)
        return;
    const int dataFormat = block->dataFormatIdentifier();
    const int addressAndLengthFormat = block->addressAndLengthFormatIdentifier();
    const QString firmware = block->firmwareFilePath();

    fillServiceCommonData(service);
    QComboBox *dataFormatBox = m_ui->cmbDataFormatIdentifier0xFD;
    QComboBox *lengthFormatBox = m_ui->cmbAddressAndLengthFormatIdentifier0xFD;
    dataFormatBox->setCurrentIndex(DiagnosticPageText::comboIndexForValue(dataFormat, 0, dataFormatBox->count()));
    lengthFormatBox->setCurrentIndex(
        DiagnosticPageText::comboIndexForValue(addressAndLengthFormat, 0, lengthFormatBox->count()));
    showDownloadFields(block);
    m_ui->leBinFileFullName0xFD->setText(firmware);
}

void DiagnosticWindow::showDownloadFields(const UdsDownloadFuncBlock *block)
{
    QByteArray address = block->memoryAddress();
    QByteArray size = block->memorySize();
    qDebug().noquote() << "address:" << address.toHex();
    if (address.isEmpty())
        address = QByteArray(1, '\0');
    if (size.isEmpty())
        size = QByteArray(1, '\0');
    m_ui->leMemoryAddress0xFD->setText(DiagnosticPageText::packedPrefixedHex(address));
    m_ui->leMemorySize0xFD->setText(DiagnosticPageText::packedPrefixedHex(size));
}

void DiagnosticWindow::on_cmbDataFormatIdentifier0xFD_currentIndexChanged(int index)
{
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(m_curService);
    if (block && index >= 0)
        block->setDataFormatIdentifier(quint8(index));
}

void DiagnosticWindow::on_cmbAddressAndLengthFormatIdentifier0xFD_currentIndexChanged(int index)
{
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(m_curService);
    if (!block || index < 0)
        return;
    block->setAddressAndLengthFormatIdentifier(quint8(index));
    // The widths changed: address and size are sent at the new ones.
    showDownloadFields(block);
}

void DiagnosticWindow::applyDownloadField(bool address)
{
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(m_curService);
    if (!block)
        return;
    const QString text = (address ? m_ui->leMemoryAddress0xFD : m_ui->leMemorySize0xFD)->text();
    if (text.isEmpty())
        return;
    const quint8 format = block->addressAndLengthFormatIdentifier();
    const int length = address ? addressLengthOf(format) : sizeLengthOf(format);
    const DownloadFieldFit fit = fitDownloadField(downloadFieldBytes(text), length);
    if (fit.fits) {
        if (address)
            block->setMemoryAddress(fit.bytes);
        else
            block->setMemorySize(fit.bytes);
    }
    // The field shows what the block holds: the fitted value, or the one it
    // kept when the typed value did not fit (shown before the box takes the
    // focus, which ends the editing once more).
    fillServiceData(block);
    if (fit.fits)
        return;
    const QString what = address ? tr("memory address") : tr("memory size");
    const QByteArray kept = address ? block->memoryAddress() : block->memorySize();
    QMessageBox::warning(
        this, address ? tr("MemoryAddress") : tr("MemorySize"),
        downloadFieldMisfitText(fit.bytes, format, address) + QLatin1Char('\n')
            + tr("The %1 stays %2.")
                  .arg(what)
                  .arg(kept.isEmpty() ? tr("empty") : DiagnosticPageText::packedPrefixedHex(kept)));
}

void DiagnosticWindow::on_leMemoryAddress0xFD_editingFinished()
{
    applyDownloadField(true);
}

void DiagnosticWindow::on_leMemorySize0xFD_editingFinished()
{
    applyDownloadField(false);
}

void DiagnosticWindow::setFirmwareOfCurrentBlock(const QString &path)
{
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(m_curService);
    if (!block)
        return;
    bool told = false;
    const QMetaObject::Connection message = connect(
        block, &UdsDownloadFuncBlock::sigUserMessage, this, [this, &told](const QString &title, const QString &text) {
            told = true;
            QMessageBox::information(this, title, text);
        });
    block->setFirmwareFilePath(path);
    disconnect(message);
    // Reading an image gives the block the image's first address and size:
    // the page shows them at once.
    fillServiceData(block);
    // The block says only what the user must act on; a file that cannot be
    // read or converted is told here.
    if (!told && !block->errorString().isEmpty())
        QMessageBox::warning(this, tr("Open Firmware"), block->errorString());
}

void DiagnosticWindow::on_leBinFileFullName0xFD_editingFinished()
{
    const QString path = m_ui->leBinFileFullName0xFD->text();
    if (!path.isEmpty())
        setFirmwareOfCurrentBlock(path);
}

void DiagnosticWindow::on_pbLoadFirmware0xFD_clicked()
{
    AppConfig *folders = AppConfig::instance();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Firmware"), folders->downloadFuncBlockFilePath,
                                                      tr("Firmware (*.hex *.bin *.s19)"));
    if (path.isEmpty())
        return;
    folders->downloadFuncBlockFilePath = QFileInfo(path).absolutePath();
    m_ui->leBinFileFullName0xFD->setText(path);
    setFirmwareOfCurrentBlock(path);
}

// ---- delay (0xFE) ----

void DiagnosticWindow::on_leDelay0xFE_editingFinished()
{
    auto *delay = qobject_cast<UdsDelayService *>(m_curService);
    int milliseconds = 0;
    if (delay && delayFromText(m_ui->leDelay0xFE->text(), &milliseconds))
        delay->setDelay(milliseconds);
}

// ---- customized service (0xFF) ----

void DiagnosticWindow::on_pteRawData0xFF_textChanged()
{
    ServiceObject *service = m_curService;
    if (!service)
        return;
    const QByteArray request = customizedRequestBytes(m_ui->pteRawData0xFF->toPlainText());
    const int storedSize = service->rawData().size();
    service->parseRawData(request);
    updateRawDataDisplay(service);
    // Once when the request grows past the limit, not at every keystroke
    // while it stays that long; the request is kept all the same.
    if (crossesRawDataLimit(storedSize, request.size())) {
        QMessageBox::warning(this, QStringLiteral("TooLargeWarning"),
                             QStringLiteral("Input Data Limit <= 4095, You input %1").arg(request.size()));
    }
}
